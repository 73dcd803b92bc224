#include "diagnostics/processmemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace
{

TEST(ProcessMemory, ReadsTheResidentLineOfAStatusText)
{
    struct Case {
        const char *what;
        QByteArray status;
        std::optional<qint64> bytes;
    };
    const Case cases[] = {
        {"the kernel's layout",
         "Name:\tzomo\nVmPeak:\t  912344 kB\nVmHWM:\t  300100 kB\nVmRSS:\t  281432 kB\n"
         "RssAnon:\t  200000 kB\n",
         qint64(281432) * 1024},
        {"last line without a line end", "VmSize:\t 10 kB\nVmRSS:\t 7 kB", qint64(7) * 1024},
        {"zero", "VmRSS:\t 0 kB\n", qint64(0)},
        {"other Rss lines only (a kernel thread has no VmRSS)",
         "RssAnon:\t 5 kB\nRssFile:\t 6 kB\n", std::nullopt},
        {"a key that only starts alike", "VmRSSx:\t 5 kB\n", std::nullopt},
        {"no number", "VmRSS:\t kB\n", std::nullopt},
        {"not a number", "VmRSS:\t 12a kB\n", std::nullopt},
        {"negative", "VmRSS:\t -4 kB\n", std::nullopt},
        {"another unit", "VmRSS:\t 4 MB\n", std::nullopt},
        {"no unit", "VmRSS:\t 4\n", std::nullopt},
        {"beyond 64 bits as bytes", "VmRSS:\t 9007199254740993 kB\n", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(residentBytesFromStatus(c.status), c.bytes) << c.what;
}

TEST(ProcessMemory, ThisProcessGrowsByWhatItWrites)
{
    const std::optional<qint64> before = processResidentBytes();
    ASSERT_TRUE(before.has_value());
    EXPECT_GT(*before, 0);
    constexpr size_t size = 64u << 20;
    std::vector<char> block(size);
    std::memset(block.data(), 1, size); // pages count once written
    const std::optional<qint64> after = processResidentBytes();
    ASSERT_TRUE(after.has_value());
    EXPECT_GE(*after - *before, qint64(size) * 9 / 10)
        << "before " << *before << " after " << *after << " bytes, last byte " << int(block.back());
}

} // namespace
