#include "ml/zmmlsession.h"

#include <QFile>
#include <QFileInfo>

#include <onnxruntime_c_api.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

const OrtApi *ortApi()
{
    return MlRuntime::api();
}

// Takes a status: true when it is null (success); otherwise its message goes into `error` and
// the status is released.
bool succeeded(OrtStatus *status, QString *error)
{
    if (!status)
        return true;
    if (error)
        *error = QString::fromUtf8(ortApi()->GetErrorMessage(status));
    ortApi()->ReleaseStatus(status);
    return false;
}

QString elementTypeName(ONNXTensorElementDataType type)
{
    switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
        return QStringLiteral("float32");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8:
        return QStringLiteral("uint8");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8:
        return QStringLiteral("int8");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16:
        return QStringLiteral("uint16");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16:
        return QStringLiteral("int16");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32:
        return QStringLiteral("int32");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
        return QStringLiteral("int64");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING:
        return QStringLiteral("string");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
        return QStringLiteral("bool");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16:
        return QStringLiteral("float16");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE:
        return QStringLiteral("float64");
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16:
        return QStringLiteral("bfloat16");
    default:
        return QStringLiteral("element type %1").arg(int(type));
    }
}

// IEEE 754 half precision, rounded to the nearest (ties to even).
uint16_t floatToHalf(float value)
{
    uint32_t x = 0;
    std::memcpy(&x, &value, sizeof x);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const uint32_t exponent = (x >> 23) & 0xffu;
    uint32_t mantissa = x & 0x7fffffu;
    if (exponent == 0xffu)
        return uint16_t(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    const int e = int(exponent) - 127 + 15;
    if (e >= 0x1f)
        return uint16_t(sign | 0x7c00u);
    if (e <= 0) {
        if (e < -10)
            return uint16_t(sign);
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t middle = 1u << (shift - 1);
        if (rest > middle || (rest == middle && (half & 1u)))
            ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = (uint32_t(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // a carry into the exponent rounds up to the next power of two, or to infinity
    return uint16_t(sign | half);
}

float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    const uint32_t mantissa = h & 0x3ffu;
    uint32_t bits = 0;
    if (exponent == 0) {
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 0x1f)
        bits = sign | 0x7f800000u | (mantissa << 13);
    else
        bits = sign | ((exponent - 15 + 127) << 23) | (mantissa << 13);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Copies a float32 tensor value out (and, when `halves` is set, a float16 one converted);
// refuses any other value with a text naming the output.
bool copyFloatTensor(OrtValue *value, const std::string &name, MlTensor *out, QString *error,
                     bool halves = false)
{
    const OrtApi *api = ortApi();
    const QString label = QString::fromStdString(name);
    int isTensor = 0;
    if (!succeeded(api->IsTensor(value, &isTensor), error))
        return false;
    if (!isTensor) {
        *error = QStringLiteral("output %1 is not a tensor").arg(label);
        return false;
    }
    OrtTensorTypeAndShapeInfo *info = nullptr;
    if (!succeeded(api->GetTensorTypeAndShape(value, &info), error))
        return false;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    size_t rank = 0;
    size_t count = 0;
    bool ok = succeeded(api->GetTensorElementType(info, &type), error) &&
              succeeded(api->GetDimensionsCount(info, &rank), error);
    std::vector<int64_t> dims(rank);
    ok = ok && succeeded(api->GetDimensions(info, dims.data(), rank), error) &&
         succeeded(api->GetTensorShapeElementCount(info, &count), error);
    api->ReleaseTensorTypeAndShapeInfo(info);
    if (!ok)
        return false;
    if (halves && type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16) {
        uint16_t *data = nullptr;
        if (count > 0 &&
            !succeeded(api->GetTensorMutableData(value, reinterpret_cast<void **>(&data)), error))
            return false;
        out->dims = std::move(dims);
        out->values.resize(data ? count : 0);
        for (size_t i = 0; i < out->values.size(); ++i)
            out->values[i] = halfToFloat(data[i]);
        return true;
    }
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        *error = QStringLiteral("output %1 holds %2 values, not float32")
                     .arg(label, elementTypeName(type));
        return false;
    }
    float *data = nullptr;
    if (count > 0 &&
        !succeeded(api->GetTensorMutableData(value, reinterpret_cast<void **>(&data)), error))
        return false;
    out->dims = std::move(dims);
    out->values.assign(data, data + (data ? count : 0));
    return true;
}

// A valid address for a tensor of no elements.
void *emptyTensorAddress()
{
    static int64_t none = 0;
    return &none;
}

QString countMismatch(const QString &label, size_t have, int64_t need)
{
    return QStringLiteral("input %1 holds %2 values, its shape needs %3")
        .arg(label)
        .arg(qulonglong(have))
        .arg(need < 0 ? QStringLiteral("an impossible number") : QString::number(need));
}

// Memory information released with its scope.
struct MemoryInfo {
    OrtMemoryInfo *info = nullptr;
    ~MemoryInfo()
    {
        if (info)
            ortApi()->ReleaseMemoryInfo(info);
    }
};

// Values released with their scope.
struct Values {
    std::vector<OrtValue *> items;
    ~Values()
    {
        for (OrtValue *v : items) {
            if (v)
                ortApi()->ReleaseValue(v);
        }
    }
};

} // namespace

int64_t mlElementCount(const std::vector<int64_t> &dims)
{
    int64_t count = 1;
    for (int64_t d : dims) {
        if (d < 0)
            return -1;
        if (d != 0 && count > std::numeric_limits<int64_t>::max() / d)
            return -1;
        count *= d;
    }
    return count;
}

struct ZmMlSession::State {
    OrtSession *session = nullptr;
    QString lastError;
    QString device;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;

    void release()
    {
        if (session && ortApi())
            ortApi()->ReleaseSession(session);
        session = nullptr;
        device.clear();
    }
    // Reads the model's input and output names; false with the runtime's text.
    bool readNames(QString *error);
    // The element type the model declares for an input; undefined when it cannot be told.
    ONNXTensorElementDataType inputElementType(const std::string &name) const;
};

ONNXTensorElementDataType ZmMlSession::State::inputElementType(const std::string &name) const
{
    const OrtApi *api = ortApi();
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i] != name)
            continue;
        OrtTypeInfo *info = nullptr;
        if (!succeeded(api->SessionGetInputTypeInfo(session, i, &info), nullptr))
            return type;
        const OrtTensorTypeAndShapeInfo *tensor = nullptr;
        if (succeeded(api->CastTypeInfoToTensorInfo(info, &tensor), nullptr) && tensor)
            succeeded(api->GetTensorElementType(tensor, &type), nullptr);
        api->ReleaseTypeInfo(info);
        break;
    }
    return type;
}

bool ZmMlSession::State::readNames(QString *error)
{
    const OrtApi *api = ortApi();
    OrtAllocator *allocator = nullptr;
    if (!succeeded(api->GetAllocatorWithDefaultOptions(&allocator), error))
        return false;
    auto readList = [&](bool input, std::vector<std::string> *list) {
        size_t count = 0;
        if (!succeeded(input ? api->SessionGetInputCount(session, &count)
                             : api->SessionGetOutputCount(session, &count),
                       error))
            return false;
        list->clear();
        for (size_t i = 0; i < count; ++i) {
            char *name = nullptr;
            if (!succeeded(input ? api->SessionGetInputName(session, i, allocator, &name)
                                 : api->SessionGetOutputName(session, i, allocator, &name),
                           error))
                return false;
            list->emplace_back(name ? name : "");
            if (name)
                succeeded(api->AllocatorFree(allocator, name), nullptr);
        }
        return true;
    };
    return readList(true, &inputs) && readList(false, &outputs);
}

ZmMlSession::Value::Value(OrtValue *value) : m_value(value) {}

ZmMlSession::Value::~Value()
{
    if (m_value && ortApi())
        ortApi()->ReleaseValue(m_value);
}

std::vector<int64_t> ZmMlSession::Value::dims() const
{
    const OrtApi *api = ortApi();
    int isTensor = 0;
    if (!m_value || !api || !succeeded(api->IsTensor(m_value, &isTensor), nullptr) || !isTensor)
        return {};
    OrtTensorTypeAndShapeInfo *info = nullptr;
    if (!succeeded(api->GetTensorTypeAndShape(m_value, &info), nullptr))
        return {};
    size_t rank = 0;
    std::vector<int64_t> dims;
    if (succeeded(api->GetDimensionsCount(info, &rank), nullptr)) {
        dims.resize(rank);
        if (!succeeded(api->GetDimensions(info, dims.data(), rank), nullptr))
            dims.clear();
    }
    api->ReleaseTensorTypeAndShapeInfo(info);
    return dims;
}

ZmMlSession::ZmMlSession() : d(std::make_unique<State>()) {}

ZmMlSession::~ZmMlSession()
{
    d->release();
}

bool ZmMlSession::mlLoadModel(const QString &path, int device)
{
    Q_UNUSED(device) // the CPU provider has one device
    d->release();
    d->lastError.clear();

    QString startError;
    if (!mlRuntimeInit(&startError)) {
        d->lastError = startError;
        return false;
    }
    const QString resolved = mlResolveModelPath(path);
    if (!QFileInfo(resolved).isFile()) {
        d->lastError = QStringLiteral("model file not found: %1").arg(resolved);
        return false;
    }

    const OrtApi *api = ortApi();
    QString error;
    OrtSessionOptions *options = nullptr;
    bool ok = succeeded(api->CreateSessionOptions(&options), &error);
    ok = ok && succeeded(api->DisableMemPattern(options), &error) &&
         succeeded(api->SetSessionExecutionMode(options, ORT_SEQUENTIAL), &error) &&
         succeeded(api->SetSessionGraphOptimizationLevel(options, ORT_ENABLE_ALL), &error) &&
         // The render thread and the rasteriser keep their processors: a few intra-op threads
         // that sleep instead of spinning between runs.
         succeeded(api->SetIntraOpNumThreads(options, MlRuntime::intraOpThreads()), &error) &&
         succeeded(api->SetInterOpNumThreads(options, 1), &error) &&
         succeeded(api->AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"),
                   &error) &&
         succeeded(api->CreateSession(MlRuntime::env(), QFile::encodeName(resolved).constData(),
                                      options, &d->session),
                   &error);
    if (options)
        api->ReleaseSessionOptions(options);
    if (ok) {
        d->device = QStringLiteral("CPU #0");
        ok = d->readNames(&error);
    }
    if (!ok) {
        d->release();
        d->inputs.clear();
        d->outputs.clear();
        d->lastError = QStringLiteral("CPU session failed: %1").arg(error);
        qWarning("[ml] %s (%s)", qUtf8Printable(d->lastError), qUtf8Printable(resolved));
        return false;
    }
    qInfo("[ml] loaded %s on %s (%d in, %d out)", qUtf8Printable(QFileInfo(resolved).fileName()),
          qUtf8Printable(d->device), int(d->inputs.size()), int(d->outputs.size()));
    return true;
}

bool ZmMlSession::isLoaded() const
{
    return d->session != nullptr;
}

QString ZmMlSession::lastError() const
{
    return d->lastError;
}

QString ZmMlSession::deviceName() const
{
    return d->device;
}

QStringList ZmMlSession::inputNames() const
{
    QStringList names;
    for (const std::string &n : d->inputs)
        names.append(QString::fromStdString(n));
    return names;
}

QStringList ZmMlSession::outputNames() const
{
    QStringList names;
    for (const std::string &n : d->outputs)
        names.append(QString::fromStdString(n));
    return names;
}

bool ZmMlSession::run(const MlTensor &input, std::vector<MlTensor> &outputs)
{
    if (!d->session) {
        d->lastError = QStringLiteral("no model loaded");
        return false;
    }
    if (d->inputs.empty()) {
        d->lastError = QStringLiteral("the model has no input");
        return false;
    }
    const int64_t need = mlElementCount(input.dims);
    if (need < 0 || size_t(need) != input.values.size()) {
        d->lastError =
            countMismatch(QString::fromStdString(d->inputs[0]), input.values.size(), need);
        return false;
    }
    const OrtApi *api = ortApi();
    QString error;
    MemoryInfo cpu;
    Values in;
    in.items.resize(1, nullptr);
    void *data =
        input.values.empty() ? emptyTensorAddress() : const_cast<float *>(input.values.data());
    bool ok = succeeded(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &cpu.info),
                        &error) &&
              succeeded(api->CreateTensorWithDataAsOrtValue(
                            cpu.info, data, input.values.size() * sizeof(float), input.dims.data(),
                            input.dims.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in.items[0]),
                        &error);
    if (!ok) {
        d->lastError = error;
        return false;
    }
    const char *inputName = d->inputs[0].c_str();
    std::vector<const char *> outputNames;
    for (const std::string &n : d->outputs)
        outputNames.push_back(n.c_str());
    Values out;
    out.items.resize(outputNames.size(), nullptr);
    if (!succeeded(api->Run(d->session, nullptr, &inputName, in.items.data(), 1, outputNames.data(),
                            outputNames.size(), out.items.data()),
                   &error)) {
        d->lastError = error;
        return false;
    }
    std::vector<MlTensor> copied(out.items.size());
    for (size_t i = 0; i < out.items.size(); ++i) {
        if (!copyFloatTensor(out.items[i], d->outputs[i], &copied[i], &error)) {
            d->lastError = error;
            return false;
        }
    }
    outputs = std::move(copied);
    return true;
}

bool ZmMlSession::runBound(const std::vector<MlInput> &inputs, std::vector<MlOutput> &outputs)
{
    if (!d->session) {
        d->lastError = QStringLiteral("no model loaded");
        return false;
    }
    // Inputs that cannot be bound are refused before anything is made.
    for (const MlInput &input : inputs) {
        const QString label = QString::fromStdString(input.name);
        if (input.kind == MlInputKind::DeviceValue) {
            if (!input.deviceValue || !input.deviceValue->get()) {
                d->lastError = QStringLiteral("input %1: no device value").arg(label);
                return false;
            }
            continue;
        }
        const size_t have = input.kind == MlInputKind::Int64  ? input.int64s.size()
                            : input.kind == MlInputKind::Bool ? input.bools.size()
                                                              : input.floats.size();
        const int64_t need = mlElementCount(input.dims);
        if (need < 0 || size_t(need) != have) {
            d->lastError = countMismatch(label, have, need);
            return false;
        }
    }

    const OrtApi *api = ortApi();
    QString error;
    MemoryInfo cpu;
    MemoryInfo device;
    const int deviceId = d->device.section(QLatin1Char('#'), 1).toInt();
    bool ok = succeeded(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &cpu.info),
                        &error) &&
              succeeded(api->CreateMemoryInfo("Cpu", OrtDeviceAllocator, deviceId,
                                              OrtMemTypeDefault, &device.info),
                        &error);
    OrtIoBinding *binding = nullptr;
    ok = ok && succeeded(api->CreateIoBinding(d->session, &binding), &error);
    Values wrapped;
    // Float values for an input the model declares as float16 are converted; the copies live
    // until the run is over.
    std::vector<std::vector<uint16_t>> halfInputs;
    halfInputs.reserve(inputs.size());
    for (size_t i = 0; ok && i < inputs.size(); ++i) {
        const MlInput &input = inputs[i];
        if (input.kind == MlInputKind::DeviceValue) {
            ok = succeeded(api->BindInput(binding, input.name.c_str(), input.deviceValue->get()),
                           &error);
            continue;
        }
        void *data = nullptr;
        size_t bytes = 0;
        ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
        if (input.kind == MlInputKind::Int64) {
            data = const_cast<int64_t *>(input.int64s.data());
            bytes = input.int64s.size() * sizeof(int64_t);
            type = ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
        } else if (input.kind == MlInputKind::Bool) {
            data = const_cast<uint8_t *>(input.bools.data());
            bytes = input.bools.size();
            type = ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL;
        } else if (d->inputElementType(input.name) == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16) {
            std::vector<uint16_t> &half = halfInputs.emplace_back(input.floats.size());
            for (size_t k = 0; k < half.size(); ++k)
                half[k] = floatToHalf(input.floats[k]);
            data = half.data();
            bytes = half.size() * sizeof(uint16_t);
            type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16;
        } else {
            data = const_cast<float *>(input.floats.data());
            bytes = input.floats.size() * sizeof(float);
        }
        if (!data || bytes == 0)
            data = emptyTensorAddress();
        OrtValue *tensor = nullptr;
        ok = succeeded(api->CreateTensorWithDataAsOrtValue(cpu.info, data, bytes, input.dims.data(),
                                                           input.dims.size(), type, &tensor),
                       &error);
        if (ok) {
            wrapped.items.push_back(tensor);
            ok = succeeded(api->BindInput(binding, input.name.c_str(), tensor), &error);
        }
    }
    for (size_t i = 0; ok && i < outputs.size(); ++i) {
        ok = succeeded(api->BindOutputToDevice(binding, outputs[i].name.c_str(),
                                               outputs[i].keepOnDevice ? device.info : cpu.info),
                       &error);
    }
    ok = ok && succeeded(api->RunWithBinding(d->session, nullptr, binding), &error);

    OrtAllocator *allocator = nullptr;
    OrtValue **fetched = nullptr;
    size_t fetchedCount = 0;
    ok = ok && succeeded(api->GetAllocatorWithDefaultOptions(&allocator), &error) &&
         succeeded(api->GetBoundOutputValues(binding, allocator, &fetched, &fetchedCount), &error);
    Values results;
    if (fetched) {
        results.items.assign(fetched, fetched + fetchedCount);
        succeeded(api->AllocatorFree(allocator, fetched), nullptr);
    }
    if (binding)
        api->ReleaseIoBinding(binding);
    if (!ok) {
        d->lastError = error;
        return false;
    }
    if (results.items.size() != outputs.size()) {
        d->lastError = QStringLiteral("output count mismatch");
        return false;
    }
    // Every copied output is read before any entry changes, so a refused one leaves them all.
    std::vector<MlTensor> copied(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i].keepOnDevice &&
            !copyFloatTensor(results.items[i], outputs[i].name, &copied[i], &error, true)) {
            d->lastError = error;
            return false;
        }
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].keepOnDevice) {
            outputs[i].deviceValue = std::make_shared<Value>(results.items[i]);
            results.items[i] = nullptr;
        } else {
            outputs[i].dims = std::move(copied[i].dims);
            outputs[i].values = std::move(copied[i].values);
        }
    }
    return true;
}
