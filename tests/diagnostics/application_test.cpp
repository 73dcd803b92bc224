#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The self-test code reads the program folder and pumps events, as it does inside the program;
// both need the application object. No window is ever made.
class ApplicationEnvironment : public testing::Environment
{
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[32] = "test_diagnostics";
    char *m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};

[[maybe_unused]] const testing::Environment *const g_environment =
    testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
