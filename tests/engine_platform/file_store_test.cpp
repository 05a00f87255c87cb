/*
 * Exercises the desktop file store and credential store on real folders, a new temporary one for
 * each test that touches the disk. The tests compare folder listings as well as return values,
 * because a save goes through a temporary file that must not stay behind. Failures are provoked
 * for real: a file size limit in a child process, a directory in the way of a rename, a plain file
 * where a folder is needed. The credential tests open a second store on the same folder to see
 * what reached the disk.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "engine/desktop/dir_file_store.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// The names are sorted because directory_iterator promises no order; a test can then compare the
// whole folder with one list.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DirFileStoreTest : public ::testing::Test {
 protected:
  // Must stay above store: members are built in this order, so the path exists when store uses it,
  // and the folder is deleted after the store is gone.
  testutil::TempDir dir;
  engine::DirFileStore store{dir.path() + "/docs"};
};

TEST_F(DirFileStoreTest, SavesLoadsAndReplacesLeavingNoTemporaryFile) {
  ASSERT_TRUE(store.ok());
  EXPECT_FALSE(store.load("settings.data"));
  EXPECT_FALSE(store.exists("settings.data"));
  ASSERT_TRUE(store.save("settings.data", "first"));
  // The length 13 is six letters, the zero byte and six more letters. Without it the string would
  // end at the zero.
  ASSERT_TRUE(store.save("settings.data", std::string("second\0binary", 13)));
  EXPECT_EQ(store.load("settings.data"), std::string("second\0binary", 13));
  EXPECT_TRUE(store.save("empty.data", ""));
  // An empty file loads as an empty text, unlike a missing one, which loads as no value.
  EXPECT_EQ(store.load("empty.data"), "");
  EXPECT_EQ(listing(store.folder()), (std::vector<std::string>{"empty.data", "settings.data"}));
}

TEST_F(DirFileStoreTest, RefusesNamesOutsideTheFolder) {
  ASSERT_TRUE(store.save("keep", "x"));
  // The last entry needs its length of 3 to carry the zero byte. A C file call would take that
  // byte as the end and open "a" instead.
  const std::vector<std::string> refused = {
      "", ".", "..", "../escape", "a/b", "/etc/passwd", "a..b", "sub\\x", std::string("a\0b", 3)};
  for (const std::string& bad : refused) {
    EXPECT_FALSE(store.save(bad, "t")) << bad;
    EXPECT_FALSE(store.load(bad)) << bad;
    EXPECT_FALSE(store.exists(bad)) << bad;
    EXPECT_FALSE(store.remove(bad)) << bad;
    // The target of a rename is checked as well, or a good file could be moved out of the folder.
    EXPECT_FALSE(store.rename("keep", bad)) << bad;
  }
  // The store's folder is docs below dir, so "../escape" would have landed here.
  EXPECT_FALSE(fs::exists(dir.path() + "/escape"));
  EXPECT_EQ(listing(store.folder()), std::vector<std::string>{"keep"});
}

TEST_F(DirFileStoreTest, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(store.save("settings.data", "old text"));
  // A child process with a tiny file size limit: the write of the temporary file fails
  // half-way, as on a full disk (permissions would not stop root).
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With 4 bytes allowed, the text of 100000 bytes cannot be written whole. SIGXFSZ is ignored
    // above because by default it kills the process; once ignored, the write returns an error that
    // save can report.
    rlimit lim{4, 4};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // The result travels to the parent as the exit status. _exit ends the child at once, so the
    // TempDir destructor does not run there and delete the folder that the parent still reads.
    bool saved = store.save("settings.data", std::string(100000, 'n'));
    ::_exit(saved ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal has to
  // fail here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "save reported success although the write failed";
  EXPECT_EQ(store.load("settings.data"), "old text");
  EXPECT_EQ(listing(store.folder()), std::vector<std::string>{"settings.data"});
}

TEST_F(DirFileStoreTest, FailedRenameLeavesNoTemporaryFile) {
  fs::create_directory(store.folder() + "/taken");  // a folder where the file should go
  fs::create_directory(store.folder() + "/taken/inner");
  // A file cannot be renamed over a directory, so the save fails at its last step and has to clear
  // away what it wrote.
  EXPECT_FALSE(store.save("taken", "text"));
  EXPECT_FALSE(store.lastError().empty());
  EXPECT_EQ(listing(store.folder()), std::vector<std::string>{"taken"});
}

TEST_F(DirFileStoreTest, RemoveAndRename) {
  ASSERT_TRUE(store.save("a", "A"));
  ASSERT_TRUE(store.save("b", "B"));
  // Renaming onto an existing name replaces that file. Afterwards "a" is gone, so the second
  // rename has no source and fails.
  EXPECT_TRUE(store.rename("a", "b"));
  EXPECT_EQ(store.load("b"), "A");
  EXPECT_FALSE(store.exists("a"));
  EXPECT_FALSE(store.rename("a", "c"));
  EXPECT_TRUE(store.remove("b"));
  EXPECT_FALSE(store.remove("b"));
  EXPECT_TRUE(listing(store.folder()).empty());
}

TEST_F(DirFileStoreTest, DirectoryIsNotAFile) {
  // "dir" is an acceptable name, so it is the kind of entry that makes the three calls refuse.
  fs::create_directory(store.folder() + "/dir");
  EXPECT_FALSE(store.exists("dir"));
  EXPECT_FALSE(store.load("dir"));
  EXPECT_FALSE(store.remove("dir"));
}

TEST(DirFileStore, ReportsAFolderThatCannotBeMade) {
  testutil::TempDir dir;
  // No folder can be made below a plain file, not even by root, so this fails for any user running
  // the tests.
  std::ofstream(dir.file("plain")) << "x";
  engine::DirFileStore store(dir.file("plain") + "/docs");
  EXPECT_FALSE(store.ok());
  EXPECT_FALSE(store.save("a", "b"));
}

TEST(DocumentsFolder, FollowsXdgThenHome) {
  // The environment belongs to the whole process, so both values are kept and put back at the end.
  // getenv may return null, from which a std::string must not be built.
  std::string savedXdg = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
  std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
  setenv("XDG_DATA_HOME", "/data/x", 1);
  setenv("HOME", "/home/kid", 1);
  EXPECT_EQ(engine::defaultDocumentsFolder("quarrimo"), "/data/x/quarrimo");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(engine::defaultDocumentsFolder("quarrimo"), "/home/kid/.local/share/quarrimo");
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored as the XDG rules say
  EXPECT_EQ(engine::defaultDocumentsFolder("quarrimo"), "/home/kid/.local/share/quarrimo");
  if (savedXdg.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  setenv("HOME", savedHome.c_str(), 1);
}

// ---------------------------------------------------------------------------------------------

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // The mask keeps the permission bits and drops the file type. If stat fails, the zeroed struct
  // gives 0, which cannot pass for 0600.
  return st.st_mode & 0777;
}

TEST(FileCredentialStore, KeepsSecretsInAUserOnlyFileAcrossRestarts) {
  testutil::TempDir dir;
  {
    // The scope closes this store before the next one opens the folder, so the later reads come
    // from the file and not from memory.
    engine::FileCredentialStore creds(dir.path());
    EXPECT_FALSE(creds.get("quarrimo", "17"));
    // The first two arguments form the key together: "17" is used under two different first names
    // below without a clash. The quotes test the escaping in the JSON file.
    EXPECT_TRUE(creds.set("quarrimo", "17", "s3cret \"quoted\""));
    EXPECT_TRUE(creds.set("quarrimo", "18", "other"));
    EXPECT_TRUE(creds.set("other-game", "17", "third"));
    EXPECT_EQ(modeOf(creds.path()), 0600u);
    EXPECT_TRUE(creds.remove("quarrimo", "18"));
    EXPECT_FALSE(creds.remove("quarrimo", "18"));
  }
  engine::FileCredentialStore again(dir.path());
  EXPECT_EQ(again.get("quarrimo", "17"), "s3cret \"quoted\"");
  EXPECT_EQ(again.get("other-game", "17"), "third");
  EXPECT_FALSE(again.get("quarrimo", "18"));
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{engine::FileCredentialStore::kFileName});
}

TEST(FileCredentialStore, ClosesUpAnOpenFileAndSurvivesACorruptOne) {
  testutil::TempDir dir;
  std::string path = dir.file(engine::FileCredentialStore::kFileName);
  // Written by hand in the store's own layout, then opened to other users with mode 0644; building
  // the store must narrow it to 0600 and still read it.
  std::ofstream(path) << R"({"quarrimo":{"17":"pw"}})";
  ::chmod(path.c_str(), 0644);
  {
    engine::FileCredentialStore creds(dir.path());
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(creds.get("quarrimo", "17"), "pw");
  }
  // A file that does not parse counts as holding nothing, and the next set replaces it with a
  // valid one.
  std::ofstream(path, std::ios::trunc) << "{not json";
  engine::FileCredentialStore corrupt(dir.path());
  EXPECT_FALSE(corrupt.get("quarrimo", "17"));
  EXPECT_TRUE(corrupt.set("quarrimo", "17", "new"));
  EXPECT_EQ(engine::FileCredentialStore(dir.path()).get("quarrimo", "17"), "new");
}

TEST(FileCredentialStore, RefusesASecretThatIsNotText) {
  testutil::TempDir dir;
  engine::FileCredentialStore creds(dir.path());
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the secret cannot be stored as JSON
  // text.
  EXPECT_FALSE(creds.set("quarrimo", "17", "\xff\xfe"));
  EXPECT_FALSE(creds.get("quarrimo", "17"));  // memory stays in step with the file
}

}  // namespace

namespace {

TEST(DirFileStore, MakesTheFolderAgainWhenItWasDeleted) {
  testutil::TempDir dir;
  engine::DirFileStore store(dir.file("docs"));
  ASSERT_TRUE(store.save("a", "1"));
  // The folder was there for the first save; the second has to create it again before it can
  // write.
  std::filesystem::remove_all(dir.file("docs"));
  EXPECT_TRUE(store.save("a", "2"));
  EXPECT_EQ(store.load("a"), "2");
}

}  // namespace
