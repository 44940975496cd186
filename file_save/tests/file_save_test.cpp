// Opening and saving through file_save: what is kept, what is refused, and that a failure never
// touches the file. Some cases need root (another group, a tmpfs of its own) or a second user
// (nobody, through a forked child); they are skipped where the machine does not allow them.
#include "file_save/file_save.hpp"

#include "scratch/scratch.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using file_save::DiskState;
using file_save::ErrorKind;

// An unopened file gives the marker text instead of an error, so a comparison fails and shows what
// happened. An empty file gives an empty string, as the check is on `in`, not on `out`.
std::string bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : "<unreadable>";
}

// Uses lstat so that a link at the path is described itself, which the tests on swapped names rely
// on. It returns a value, so it can only EXPECT; the ASSERT macros need a void function.
struct stat lstat_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Hidden names count too, so a forgotten temporary file, whose name begins with a dot, changes the
// number.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

file_save::Target open_ok(const fs::path& path) {
    auto opened = file_save::open_target(path);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
    return opened ? std::move(opened->target) : file_save::Target{};
}

TEST(OpenTarget, ReadsTheFileAndRefusesWhatIsNoFile) {
    scratch::Folder dir{"file-save"};
    fs::path file = dir.write("a.toml", "a = 1\n");
    auto opened = file_save::open_target(file);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->text, "a = 1\n");
    EXPECT_EQ(opened->target.path(), file);

    fs::create_directory(dir / "folder");
    // Nobody ever opens this FIFO for writing. Were it opened without O_NONBLOCK, the test would
    // hang here rather than fail.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    struct Case {
        std::string name;
        ErrorKind kind;
        std::string text;
    } cases[] = {
        {"folder", ErrorKind::NotAFile, "Is a directory"},
        {"fifo", ErrorKind::NotAFile, "not a regular file"}, // and no wait for a writer
        {"missing", ErrorKind::Unreadable, "No such file or directory"},
        {"dangling", ErrorKind::Unreadable, "No such file or directory"},
    };
    for (const auto& c : cases) {
        auto refused = file_save::open_target(dir / c.name);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().kind, c.kind) << c.name;
        EXPECT_EQ(refused.error().text(), "cannot read " + (dir / c.name).string() + ": " + c.text);
    }
}

TEST(Save, ReplacesTheFileKeepingOwnerGroupModeAndAttributes) {
    scratch::Folder dir{"file-save"};
    fs::path file = dir.write("a.toml", "old = 1\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // Root hands the file to another group; anyone else keeps a group of its own.
    const gid_t group = ::geteuid() == 0 ? 4242 : ::getegid();
    // The owner is left alone by -1. For root the group 4242 differs from the one a new file gets
    // by itself, so the check below passes only if the save sets the group.
    ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), group), 0);
    // Not every file system takes user attributes or ACLs. The results are remembered and the
    // matching checks are left out where setting them failed.
    const bool attributes = ::setxattr(file.c_str(), "user.origin", "lab", 3, 0) == 0;
    // An ACL granting user 4243 read, in the kernel's own form (version 2, then tag, permissions
    // and id per entry).
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    // The entries agree with mode 0640, with 6 for the owner, 4 for the group and 0 for the
    // others, so setting the ACL leaves the mode as it is. The struct is 4 + 5 * 8 = 44 bytes
    // without padding, which is what allows it to be passed as raw bytes and compared with memcmp.
    struct {
        std::uint32_t version = 2;
        Entry entries[5] = {{0x01, 6, 0xffffffff},
                            {0x02, 4, 4243},
                            {0x04, 4, 0xffffffff},
                            {0x10, 4, 0xffffffff},
                            {0x20, 0, 0xffffffff}};
    } acl;
    const bool acls = ::setxattr(file.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) == 0;

    auto target = open_ok(file);
    const ino_t before = lstat_of(file).st_ino;
    ASSERT_TRUE(file_save::save(target, "new = 2\n"));

    EXPECT_EQ(bytes(file), "new = 2\n");
    struct stat after = lstat_of(file);
    // The old and the new file exist side by side until the rename, so their inode numbers cannot
    // be the same by chance.
    EXPECT_NE(after.st_ino, before) << "written through a new file";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_uid, ::geteuid());
    if (attributes) {
        // Attribute values carry no terminating zero. The array is cleared first so that the 3
        // bytes read back form a string.
        char value[8] = {};
        EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 3);
        EXPECT_STREQ(value, "lab");
    }
    if (acls) {
        decltype(acl) kept{};
        EXPECT_EQ(::getxattr(file.c_str(), "system.posix_acl_access", &kept, sizeof kept),
                  static_cast<ssize_t>(sizeof acl));
        EXPECT_EQ(std::memcmp(&kept, &acl, sizeof acl), 0);
    }
    EXPECT_EQ(entries(dir.path()), 1u) << "no temporary file is left";
    EXPECT_EQ(file_save::check(target), DiskState::Unchanged) << "the save is the known state";

    // A second save from the same target, and a link opened on purpose stays a link.
    fs::create_symlink(file, dir / "link.toml");
    auto through_link = open_ok(dir / "link.toml");
    ASSERT_TRUE(file_save::save(through_link, "third = 3\n"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.toml"));
    EXPECT_EQ(bytes(file), "third = 3\n");
    if (!attributes) {
        GTEST_SKIP() << "this file system takes no user attributes";
    }
}

TEST(Save, AFileWithTwoNamesIsWrittenInPlaceSoBothSeeTheEdit) {
    scratch::Folder dir{"file-save"};
    fs::path file = dir.write("a.toml", "a = 'a long old value'\n");
    fs::create_hard_link(file, dir / "b.toml");
    const ino_t inode = lstat_of(file).st_ino;
    auto target = open_ok(file);
    // The lengths go from 23 bytes to 14 and then to 45. The first save has to cut off the old
    // tail, the second has to reserve space and grow. Both use one target, so the second also
    // fails unless the first has updated the identity.
    for (std::string text : {"a = 'shorter'\n", "a = 'a much longer value than either before'\n"}) {
        ASSERT_TRUE(file_save::save(target, text));
        EXPECT_EQ(bytes(dir / "b.toml"), text);
        EXPECT_EQ(bytes(file), text);
        EXPECT_EQ(lstat_of(file).st_ino, inode);
        EXPECT_EQ(entries(dir.path()), 2u) << "the copy aside is gone";
    }
}

TEST(Save, ANameThatNoLongerRefersToTheFileIsRefusedAndNothingIsWritten) {
    struct Case {
        std::string what;
        std::function<void(const scratch::Folder&, const fs::path&)> swap;
    } cases[] = {
        {"a symbolic link",
         [](const scratch::Folder& dir, const fs::path& file) {
             fs::remove(file);
             fs::create_symlink(dir / "victim.toml", file);
         }},
        {"a symbolic link", // dangling: not replaced by a regular file
         [](const scratch::Folder& dir, const fs::path& file) {
             fs::remove(file);
             fs::create_symlink(dir / "nowhere.toml", file);
         }},
        {"a folder",
         [](const scratch::Folder&, const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
        {"another file",
         [](const scratch::Folder& dir, const fs::path& file) {
             fs::rename(dir / "victim.toml", file);
             dir.write("victim.toml", "victim = true\n");
         }},
    };
    for (const auto& c : cases) {
        scratch::Folder dir{"file-save"};
        fs::path file = dir.write("a.toml", "a = 1\n");
        dir.write("victim.toml", "victim = true\n");
        auto target = open_ok(file);
        c.swap(dir, file);
        // Taken after the swap: the inode and mode compared further down show that the refused
        // save left alone whatever now holds the name.
        const auto status = lstat_of(file);
        EXPECT_EQ(file_save::check(target), DiskState::Replaced) << c.what;
        // The options are all switched on to show that none of them lifts this refusal. The
        // victim's bytes are checked afterwards because a save that followed the link would have
        // gone there.
        auto saved = file_save::save(target, "a = 2\n", {true, true, true});
        ASSERT_FALSE(saved) << c.what;
        EXPECT_EQ(saved.error().kind, ErrorKind::Replaced);
        EXPECT_EQ(saved.error().text(), "cannot save " + file.string() +
                                            ": the name now refers to " + c.what +
                                            "; nothing was saved");
        EXPECT_EQ(bytes(dir / "victim.toml"), "victim = true\n") << c.what;
        EXPECT_EQ(lstat_of(file).st_ino, status.st_ino) << c.what;
        EXPECT_EQ(lstat_of(file).st_mode, status.st_mode) << c.what;
        EXPECT_EQ(entries(dir.path()), 2u) << c.what;
    }
}

TEST(Save, AChangeByAnotherProgramIsAQuestion) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"grown", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "b = 2\n"; }},
        {"touched",
         [](const fs::path& file) {
             // UTIME_OMIT leaves the access time alone, and the modification time goes to second
             // 1000. The bytes stay the same, so this case shows that a moved time is enough to
             // ask.
             timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ::utimensat(AT_FDCWD, file.c_str(), times, 0);
         }},
        {"same size and time, other bytes",
         [](const fs::path& file) {
             // Opening for both input and output does not truncate, so one byte turns `a = 1` into
             // `b = 1` at the same length. The temporary stream is closed at the end of its
             // statement, before the time is put back; the hash alone can then tell the
             // difference.
             struct stat status = lstat_of(file);
             std::fstream(file, std::ios::in | std::ios::out | std::ios::binary) << "b";
             timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
             ::utimensat(AT_FDCWD, file.c_str(), times, 0);
         }},
    };
    for (const auto& c : cases) {
        scratch::Folder dir{"file-save"};
        fs::path file = dir.write("a.toml", "a = 1\n");
        auto target = open_ok(file);
        c.change(file);
        const std::string theirs = bytes(file);
        EXPECT_EQ(file_save::check(target), DiskState::Changed) << c.what;
        auto saved = file_save::save(target, "a = 2\n");
        ASSERT_FALSE(saved) << c.what;
        EXPECT_EQ(saved.error().kind, ErrorKind::ChangedOnDisk);
        EXPECT_EQ(saved.error().text(), file.string() + " was changed by another program.");
        EXPECT_EQ(bytes(file), theirs) << c.what;

        ASSERT_TRUE(file_save::save(target, "a = 2\n", {.overwrite_changed = true})) << c.what;
        EXPECT_EQ(bytes(file), "a = 2\n");
    }
    // The other way out of the question is to take over the other program's text. After the reload
    // an ordinary save passes without any option.
    scratch::Folder dir{"file-save"};
    fs::path file = dir.write("a.toml", "a = 1\n");
    auto target = open_ok(file);
    std::ofstream(file, std::ios::app) << "b = 2\n";
    EXPECT_EQ(file_save::reload(target), "a = 1\nb = 2\n");
    EXPECT_EQ(file_save::check(target), DiskState::Unchanged) << "a reload is the known state";
    EXPECT_TRUE(file_save::save(target, "c = 3\n"));
}

TEST(Save, ADeletedFileIsWrittenAnewWithItsOldModeOnlyWhenAsked) {
    scratch::Folder dir{"file-save"};
    fs::path file = dir.write("a.toml", "a = 1\n");
    // Set explicitly, so the mode does not depend on the umask. It has to come back from the
    // remembered identity, as the file it belonged to is gone.
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    fs::create_symlink(file, dir / "link.toml");
    auto target = open_ok(dir / "link.toml");
    fs::remove(file);
    EXPECT_EQ(file_save::check(target), DiskState::Deleted);
    auto saved = file_save::save(target, "a = 2\n");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Deleted);
    EXPECT_FALSE(fs::exists(file));

    // The target kept the resolved folder and name, so the new file appears where the link points
    // and the dangling link works again.
    ASSERT_TRUE(file_save::save(target, "a = 2\n", {.recreate_deleted = true}));
    EXPECT_EQ(bytes(dir / "link.toml"), "a = 2\n") << "the link points at the file again";
    EXPECT_TRUE(fs::is_symlink(dir / "link.toml"));
    EXPECT_EQ(lstat_of(file).st_mode & 07777, 0664u);
}

TEST(Save, AReadOnlyFileIsReplacedOnlyWhenAsked) {
    scratch::Folder dir{"file-save"};
    fs::path file = dir.write("a.toml", "a = 1\n");
    // With no write bit set at all, the file counts as read-only for root as well, so this test
    // gives the same answer for every user.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    auto target = open_ok(file);
    auto saved = file_save::save(target, "a = 2\n");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::ReadOnly);
    EXPECT_EQ(saved.error().text(), file.string() + " is read-only.");
    EXPECT_EQ(bytes(file), "a = 1\n");

    ASSERT_TRUE(file_save::save(target, "a = 2\n", {.overwrite_read_only = true}));
    EXPECT_EQ(bytes(file), "a = 2\n");
    EXPECT_EQ(lstat_of(file).st_mode & 07777, 0444u) << "still read-only";
}

// A tmpfs of its own, 1 MiB, mounted over a scratch folder; needs root.
struct SmallFileSystem {
    scratch::Folder dir{"file-save-tmpfs"};
    bool mounted = ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=1m") == 0;
    ~SmallFileSystem() {
        if (mounted) {
            ::umount2(dir.path().c_str(), MNT_DETACH);
        }
    }
};

TEST(Save, AFullDiskOrAReadOnlyFileSystemLeavesTheFileAsItWas) {
    SmallFileSystem small;
    if (!small.mounted) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const fs::path& dir = small.dir.path();
    // Two files of 300 KiB, the hard link costing no data of its own, leave roughly 424 of the
    // 1024 KiB free, too little for 900 KiB. The old text is large so that the free space is
    // clearly short and a damaged file would show.
    const std::string old_text = "a = '" + std::string(300 * 1024, 'x') + "'\n";
    const std::string big = "a = '" + std::string(900 * 1024, 'y') + "'\n";
    fs::path file = small.dir.write("a.toml", old_text);
    fs::path linked = small.dir.write("linked.toml", old_text);
    fs::create_hard_link(linked, dir / "other.toml");

    // The two paths fail at different points. `file` has one name, so the write to its new file
    // runs out of space and that file is removed. `linked` has two names, so the space cannot be
    // reserved before the first byte is changed in place.
    for (const fs::path& path : {file, linked}) {
        auto target = open_ok(path);
        auto saved = file_save::save(target, big);
        ASSERT_FALSE(saved) << path;
        EXPECT_EQ(saved.error().kind, ErrorKind::NoSpace) << saved.error().text();
        EXPECT_EQ(saved.error().text(),
                  "cannot save " + path.string() + ": the disk is full; the file is unchanged");
        EXPECT_EQ(bytes(path), old_text) << path;
        EXPECT_EQ(entries(dir), 3u) << "no temporary file is left";
    }

    auto target = open_ok(file);
    // The target holds only a folder opened for reading, so no file open for writing stands in the
    // way of the remount. In the save, creating the new file fails with EROFS, and writing in
    // place is ruled out because `writable` fails as well.
    ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    auto saved = file_save::save(target, "a = 2\n");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::ReadOnlyFileSystem) << saved.error().text();
    EXPECT_EQ(bytes(file), old_text);
}

// Runs `body` as the user nobody in a child process; its result is the child's exit status, none
// when the process may not become nobody.
std::optional<int> as_nobody(const std::function<int()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) {
        return std::nullopt;
    }
    // Copied before the fork, so the child needs nothing more from the user database.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    pid_t child = ::fork();
    // The child leaves through _exit, so it never returns into the test runner or runs the
    // destructors of the objects it shares by copy with the parent, such as the scratch folder.
    if (child == 0) {
        // The user comes last: once it is no longer root, the process may not change its groups
        // any more.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ::_exit(99);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 99) {
        return std::nullopt; // root without the right to change its user (a container may say so)
    }
    // 98 stands for a child that was ended by a signal. Together with 99 above and 97 for a failed
    // open, it lies apart from the results a case expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST(Save, AsAnotherUserTheFolderAndTheOwnerDecide) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) {
        GTEST_SKIP() << "needs root and the user nobody";
    }
    const uid_t user = nobody->pw_uid;
    // What the child reports: 0 saved, 1 + the error kind otherwise.
    struct Case {
        std::string what;
        mode_t folder_mode;
        uid_t folder_owner;
        mode_t file_mode;
        uid_t file_owner;
        file_save::SaveOptions options;
        int expected; // 0: saved; otherwise 1 + the error kind
        bool same_inode;
    } cases[] = {
        {"own file, folder not writable: in place", 0555, user, 0644, user, {}, 0, true},
        {"own file in root's folder: in place", 0755, 0, 0644, user, {}, 0, true},
        {"root's writable file in a sticky folder: in place", 01777, 0, 0666, 0, {}, 0, true},
        {"own folder, root's file: owner not kept",
         0755,
         user,
         0644,
         0,
         {.overwrite_read_only = true},
         1 + static_cast<int>(ErrorKind::OwnerNotKept),
         true},
        {"own folder, root's file: read-only first",
         0755,
         user,
         0644,
         0,
         {},
         1 + static_cast<int>(ErrorKind::ReadOnly),
         true},
        {"own read-only file in a folder not writable",
         0555,
         user,
         0444,
         user,
         {.overwrite_read_only = true},
         1 + static_cast<int>(ErrorKind::NotPermitted),
         true},
        {"own file, own folder: replaced", 0755, user, 0640, user, {}, 0, false},
    };
    for (const auto& c : cases) {
        scratch::Folder scratch_dir{"file-save-user"};
        // The user nobody must be able to pass through the outer folder to reach the inner one,
        // whatever mode the outer one was made with.
        ASSERT_EQ(::chmod(scratch_dir.path().c_str(), 0755), 0);
        fs::path folder = scratch_dir / "folder";
        fs::create_directory(folder);
        fs::path file = scratch_dir.write("folder/a.toml", "a = 1\n");
        ASSERT_EQ(::chown(file.c_str(), c.file_owner, c.file_owner == 0 ? 0 : nobody->pw_gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.file_mode), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folder_owner, 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
        const struct stat before = lstat_of(file);

        // The file is opened inside the child as well, so the folder descriptor and the identity
        // are obtained with nobody's rights, not root's.
        auto result = as_nobody([&] {
            auto opened = file_save::open_target(file);
            if (!opened) {
                return 97;
            }
            auto saved = file_save::save(opened->target, "a = 2\n", c.options);
            // Adding 1 keeps an error kind whose value is 0 from looking like a successful save.
            return saved ? 0 : 1 + static_cast<int>(saved.error().kind);
        });
        if (!result) {
            GTEST_SKIP() << "cannot become the user nobody here";
        }
        EXPECT_EQ(*result, c.expected) << c.what;
        const struct stat after = lstat_of(file);
        EXPECT_EQ(bytes(file), c.expected == 0 ? "a = 2\n" : "a = 1\n") << c.what;
        // Owner, group and mode must be the same in every row, saved or refused; the inode alone
        // tells a replaced file from one written in place or left alone.
        EXPECT_EQ(after.st_ino == before.st_ino, c.same_inode) << c.what;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.what;
        EXPECT_EQ(after.st_gid, before.st_gid) << c.what;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
        EXPECT_EQ(entries(folder), 1u) << c.what;
        ::chmod(folder.c_str(), 0755);
    }
}

} // namespace
