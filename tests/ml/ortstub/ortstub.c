/* Stand-ins for the neural-network runtime library, one per edge case of the runtime start. Each
 * is built as libonnxruntime.so.1 in a folder of its own:
 *   ORTSTUB_OLD      offers no API table of the version asked for (an older runtime);
 *   ORTSTUB_NO_ENTRY exports no OrtGetApiBase at all;
 *   ORTSTUB_REFUSES  offers the table, but creating the environment fails. */
#include <onnxruntime_c_api.h>

#include <string.h>

#if defined(ORTSTUB_OLD)

static const OrtApi *get_api(uint32_t version)
{
    (void)version;
    return NULL;
}

static const char *version_string(void)
{
    return "1.10.0";
}

static const OrtApiBase base = {get_api, version_string};

const OrtApiBase *OrtGetApiBase(void)
{
    return &base;
}

#elif defined(ORTSTUB_REFUSES)

static const char message[] = "no threads left for the thread pool";

static OrtStatus *create_env(OrtLoggingLevel level, const char *id, OrtEnv **out)
{
    (void)level;
    (void)id;
    *out = NULL;
    return (OrtStatus *)message;
}

static const char *error_message(const OrtStatus *status)
{
    return (const char *)status;
}

static void release_status(OrtStatus *status)
{
    (void)status;
}

static void release_env(OrtEnv *env)
{
    (void)env;
}

static OrtApi api;

static const OrtApi *get_api(uint32_t version)
{
    (void)version;
    api.CreateEnv = create_env;
    api.GetErrorMessage = error_message;
    api.ReleaseStatus = release_status;
    api.ReleaseEnv = release_env;
    return &api;
}

static const char *version_string(void)
{
    return "1.29.0-stub";
}

static const OrtApiBase base = {get_api, version_string};

const OrtApiBase *OrtGetApiBase(void)
{
    return &base;
}

#else /* ORTSTUB_NO_ENTRY */

int ortstub_nothing_here(void)
{
    return 0;
}

#endif
