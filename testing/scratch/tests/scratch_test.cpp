/*
 * Follows scratch folders from creation to removal, with two alive at once in an inner block whose
 * end runs their destructors before the last check.
 */
#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ScratchFolder, IsFreshAndPrivateToItsTestAndGoneAfterwards) {
    // Copied out because the folder object no longer exists when the path is checked.
    fs::path kept;
    {
        scratch::Folder one("scratch-test");
        scratch::Folder two("scratch-test");
        kept = one.path();
        ASSERT_TRUE(fs::is_directory(one.path()));
        EXPECT_NE(one.path(), two.path());
        EXPECT_TRUE(fs::is_empty(one.path()));
        EXPECT_TRUE(fs::equivalent(one.path().parent_path(), fs::temp_directory_path()));
        EXPECT_TRUE(one.path().filename().string().starts_with("scratch-test-"));

        // The explicit length keeps the zero byte and what follows; a plain literal would stop
        // after the x.
        const fs::path file = one.write("a/b/c.bin", std::string("x\0y", 3));
        EXPECT_EQ(file, one / "a/b/c.bin");
        EXPECT_EQ(contents(file), std::string("x\0y", 3));
        // A test that takes its own rights away, as a test of an unreadable folder does.
        fs::permissions(one.path(), fs::perms::none);
    }
    EXPECT_FALSE(fs::exists(kept));
}

} // namespace
