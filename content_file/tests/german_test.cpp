// With the German catalogue installed for the whole process: the size texts and the open
// action's messages come out translated, while the texts they carry stay English.
#include "content_file/format_size.hpp"
#include "content_file/open_content.hpp"

#include "content_file_testing/support.hpp"

#include <app_text/app_text.hpp>
#include <glossa/glossa.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace {

class German : public ::testing::Test {
  protected:
    // Runs once, before the suite's first test. Nothing takes the catalogue out of the slot again,
    // so a test that expects English texts cannot follow in this process.
    static void SetUpTestSuite() {
        ASSERT_EQ(glossa::install_catalogue(app_text::slot(), app_text::built_in(), "de"), "de");
    }
};

TEST_F(German, SizesSayByteForOneAndForMany) {
    struct Case {
        std::uint64_t size;
        std::string_view text;
    };
    // The decimal sign stays a point in German too. 1048575 is one byte short of 1 MiB, so it
    // keeps the unit KiB, and 1023.999 is then rounded to 1024.0.
    constexpr Case cases[] = {
        {0, "0 Byte"},
        {1, "1 Byte"},
        {1023, "1023 Byte"},
        {1280, "1.2 KiB (1280 Byte)"},
        {1048575, "1024.0 KiB (1048575 Byte)"},
        {1048576, "1.0 MiB (1048576 Byte)"},
        {std::numeric_limits<std::uint64_t>::max(), "16384.0 PiB (18446744073709551615 Byte)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(content_file::format_size(c.size), c.text) << c.size;
    }
}

TEST_F(German, OpenMessagesAreTranslatedAroundTheEnglishReason) {
    content_file_testing::ScratchFolder scratch;
    // The folder does not exist yet and mkdtemp makes no parents, so the first call fails before
    // the equally missing container matters.
    content_file_testing::ScopedEnv tmpdir("TMPDIR", (scratch.path() / "missing").string());
    std::optional<content_file::TempDir> content_dir;
    // Answers success: if it were reached, message_of would give nullopt and ASSERT_TRUE(message)
    // would fail.
    auto never = [](const std::filesystem::path&, std::stop_token) -> content_file::LaunchResult {
        return {};
    };
    auto message = content_file_testing::message_of(
        content_file::open_content_file(scratch.path() / "none.qbox", content_dir, never));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Kann keinen Ort für die Inhaltsdatei in " +
                                     (scratch.path() / "missing").string() + " anlegen: "))
        << *message;

    // With the folder in place the same call gets one step further and fails on the missing
    // container.
    std::filesystem::create_directories(scratch.path() / "missing");
    message = content_file_testing::message_of(
        content_file::open_content_file(scratch.path() / "none.qbox", content_dir, never));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("Kann die Inhaltsdatei nicht lesen: i/o error: ")) << *message;
}

} // namespace
