#pragma once

#include "ml/mlruntime.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct OrtValue;

// One float tensor: dims and row-major values (element count = product of dims).
struct MlTensor {
    std::vector<int64_t> dims;
    std::vector<float> values;
};

enum class MlInputKind : int32_t { Float32 = 0, Int64 = 1, Bool = 2, DeviceValue = 3 };

class ZmMlSession;
struct MlInput;
struct MlOutput;

// One inference session of one model file on the runtime's CPU provider ("CPU #0"). Two ways to
// run it: `run` for single-input vision models (one float tensor in, every output copied back as
// floats), `runBound` for models with named inputs of several element types whose outputs may
// stay with the runtime and be fed back as inputs of a later run.
//
// Usage (one thread at a time per session):
//   ZmMlSession s;
//   if (!s.mlLoadModel("pose_detector.onnx", -1)) qWarning() << s.lastError();
//   std::vector<MlTensor> out;
//   s.run(input, out);
//
// Outputs that are not float32 tensors are refused with a text rather than read as floats, and a
// failed run leaves the caller's outputs as they were.
class ZmMlSession
{
public:
    // One runtime value, released when the last reference goes. Made by runBound for every
    // keepOnDevice output; may be handed back as a DeviceValue input of a later run.
    class Value
    {
    public:
        explicit Value(OrtValue *value);
        ~Value();
        Value(const Value &) = delete;
        Value &operator=(const Value &) = delete;
        OrtValue *get() const { return m_value; }
        // The value's shape (empty when it is not a tensor).
        std::vector<int64_t> dims() const;

    private:
        OrtValue *m_value;
    };

    ZmMlSession();
    ~ZmMlSession();
    ZmMlSession(const ZmMlSession &) = delete;
    ZmMlSession &operator=(const ZmMlSession &) = delete;

    // Starts the runtime if needed and creates the session; a relative path resolves into "ml/"
    // beside the program. `device` is kept for the adapter the models would run on; the CPU
    // provider has one device. False with the last error set.
    bool mlLoadModel(const QString &path, int device);
    bool isLoaded() const;
    QString lastError() const;
    // "CPU #0" after a successful load, empty otherwise.
    QString deviceName() const;
    QStringList inputNames() const;
    QStringList outputNames() const;

    // One inference with one float input bound to the first input name; every output copied
    // back in model order. `outputs` is replaced only when the run succeeded.
    bool run(const MlTensor &input, std::vector<MlTensor> &outputs);

    // One inference through an I/O binding; `outputs` is updated in place only when the whole
    // run succeeded.
    bool runBound(const std::vector<MlInput> &inputs, std::vector<MlOutput> &outputs);

private:
    struct State;
    std::unique_ptr<State> d;
};

// One named input of runBound; the list that matches `kind` is used.
struct MlInput {
    std::string name;
    MlInputKind kind = MlInputKind::Float32;
    std::vector<int64_t> dims; // ignored for DeviceValue
    std::vector<float> floats;
    std::vector<int64_t> int64s;
    std::vector<uint8_t> bools; // one byte per element, 0 or 1
    std::shared_ptr<ZmMlSession::Value> deviceValue;
};

// One named output of runBound: copied out as floats, or kept with the runtime.
struct MlOutput {
    std::string name;
    bool keepOnDevice = false;
    std::vector<int64_t> dims;                       // filled when copied out
    std::vector<float> values;                       // filled when copied out
    std::shared_ptr<ZmMlSession::Value> deviceValue; // filled when keepOnDevice
};

// The number of elements that `dims` describe; -1 when a dimension is negative or the product
// does not fit.
int64_t mlElementCount(const std::vector<int64_t> &dims);
