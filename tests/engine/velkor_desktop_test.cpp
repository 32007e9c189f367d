/*
 * Checks which data folders the engine picks, how its data provider is installed, which cached
 * files it deletes and how it opens single packaged files. The tests with files build them in
 * scratch folders, make a desktop call, then compare what it returns or what is left on disk.
 * Configure is the main path: it takes the folder overrides, installs the provider and cleans up
 * the "Databases" folder, yet leaves the pack closed until data is asked for through
 * VelkorContext. The EngineTest cases work on state shared across the process: the overrides, the
 * provider, the pack identity and the count of pack openings.
 */
#include "engine/VelkorDesktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/SQLiteConnection.h"
#include "engine/VelkorContext.h"
#include "engine_test_packs.h"
#include "packdata/PackedDataException.h"

namespace {

namespace fs = std::filesystem;
namespace desktop = engine::VelkorDesktop;
using engine_test::EngineTest;
using support::testing::ReadBytes;
using support::testing::ScratchFolder;
using support::testing::WriteBytes;

// A set of the last path components, so a test on a folder listing does not depend on the order in
// which the directory gives its entries.
std::set<std::string> FileNames(const std::vector<std::string>& paths) {
  std::set<std::string> names;
  for (const auto& p : paths) names.insert(fs::path(p).filename().string());
  return names;
}

// Package data folder.

TEST(PackageFolderTest, DataBesideTheProgramWhenItExists) {
  ScratchFolder root;
  fs::create_directories(root / "bin/Data");
  // Both candidate folders exist here, so the result shows which one takes precedence.
  fs::create_directories(root / "Resources/Data");
  EXPECT_EQ(desktop::DefaultPackageDataDirectory(root / "bin"), root / "bin/Data");
}

TEST(PackageFolderTest, ElseTheBundleResourcesAsAFullPath) {
  ScratchFolder root;
  fs::create_directories(root / "MacOS");
  fs::create_directories(root / "Resources/Data");
  EXPECT_EQ(desktop::DefaultPackageDataDirectory(root / "MacOS"), root / "Resources/Data");
  // With the trailing slash, parent_path() of the argument would be "MacOS" itself and the search
  // would go to MacOS/Resources. The result must also be spelled without "..", since the
  // comparison is textual.
  EXPECT_EQ(desktop::DefaultPackageDataDirectory(root / "MacOS/"), root / "Resources/Data");
}

TEST(PackageFolderTest, ElseDataBesideTheProgramAnyway) {
  ScratchFolder root;
  fs::create_directories(root / "bin");
  // Neither candidate exists, and the answer is still a path: callers cannot take a returned
  // folder as proof that it is there.
  EXPECT_EQ(desktop::DefaultPackageDataDirectory(root / "bin"), root / "bin/Data");
  // A file named Data is no folder.
  WriteBytes(root / "bin/Data", "x");
  // The second candidate is needed to see the file being passed over: without it the last resort
  // would give bin/Data again, just as if the file had counted as a folder.
  fs::create_directories(root / "Resources/Data");
  EXPECT_EQ(desktop::DefaultPackageDataDirectory(root / "bin"), root / "Resources/Data");
}

TEST(PackageFolderTest, WithoutAnArgumentTheRealExecutablesFolder) {
  // On Linux this link names the running binary, so the test expects the same folder however and
  // from wherever it was started.
  const fs::path program = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(desktop::DefaultPackageDataDirectory(), desktop::DefaultPackageDataDirectory(program.parent_path()));
  EXPECT_EQ(fs::path(desktop::DefaultPackageDataDirectory()).filename(), "Data");
}

// Configure.

TEST_F(EngineTest, ConfigureWithBlankOverridesChangesNone) {
  // Gives the application data override a definite value first, so that a blank argument that
  // cleared it would show.
  desktop::SetAppDataDirectoryOverride(AppDataFolder());
  const auto appBefore = desktop::AppDataDirectoryOverride();
  const auto packageBefore = desktop::PackageDataDirectoryOverride();
  desktop::Configure("  ", "");
  // Blank means more than ASCII white space: the ideographic space U+3000 counts too.
  desktop::Configure("\t\n", "\u3000");
  EXPECT_EQ(desktop::AppDataDirectoryOverride(), appBefore);
  EXPECT_EQ(desktop::PackageDataDirectoryOverride(), packageBefore);
  EXPECT_NE(engine::VelkorContext::DataProvider(), nullptr);
}

TEST_F(EngineTest, ConfigureSetsBothFoldersAndInstallsTheProviderWithoutOpeningThePack) {
  ScratchFolder t;
  ScratchFolder d;
  engine_test::WriteFile(d / engine_test::kTestPackId, engine_test::StandardPack());
  // The identity is the pack's file name and the SHA-256 of the very bytes written above; both
  // have to agree with the file in D.
  engine::testing::SetPackIdentity(engine_test::kTestPackId, packdata::Sha256Hex(engine_test::StandardPack()));
  // Makes sure that the provider seen after Configure was put there by Configure.
  ASSERT_EQ(engine::VelkorContext::DataProvider(), nullptr);

  desktop::Configure(t.Path(), d.Path());
  EXPECT_EQ(desktop::AppDataDirectory(), t.Path());
  EXPECT_EQ(desktop::PackageDataDirectory(), d.Path());
  EXPECT_NE(engine::VelkorContext::DataProvider(), nullptr);
  EXPECT_EQ(engine::testing::PackOpenCount(), 0);

  // The pack comes from D through the installed provider.
  const auto tky = engine::VelkorContext::MeshDataFor("TKY2JGD.db");
  ASSERT_NE(tky, nullptr);
  // A data set of the other kind gives null, just like an unknown name; neither is an error.
  EXPECT_EQ(engine::VelkorContext::GridDataFor("TKY2JGD.db"), nullptr);
  EXPECT_NE(engine::VelkorContext::GridDataFor("JPGEO2024.db"), nullptr);
  EXPECT_EQ(engine::VelkorContext::MeshDataFor("nosuch.db"), nullptr);
  // Four requests have gone through the provider by now, one of them for an unknown name, and they
  // share a single opening of the pack.
  EXPECT_EQ(engine::testing::PackOpenCount(), 1);
}

TEST_F(EngineTest, ProviderFailuresReachTheCaller) {
  desktop::Configure("", "");
  // No pack in the package folder.
  engine::testing::SetPackIdentity(engine_test::kTestPackId, std::string(64, '0'));
  // A pack that cannot be had must throw. Null would read as "no such data set", and a caller
  // could then go on without the correction.
  EXPECT_THROW(engine::VelkorContext::MeshDataFor("TKY2JGD.db"), packdata::PackedDataException);
  EXPECT_THROW(engine::VelkorContext::GridDataFor("JPGEO2024.db"), packdata::PackedDataException);
}

TEST_F(EngineTest, DataForWithoutOrWithOtherProviders) {
  // With no provider installed a request gives null and does not throw.
  EXPECT_EQ(engine::VelkorContext::MeshDataFor("TKY2JGD.db"), nullptr);
  EXPECT_EQ(engine::VelkorContext::GridDataFor("JPGEO2024.db"), nullptr);

  const auto grid = std::make_shared<const engine::PackedDataSource::GridSource>(
      packdata::GridTable(0, 0, 0, 0, 10000, {12345}));
  std::string asked;
  // The lambda refers to locals of this test, so it must not stay installed after the test ends;
  // setting the provider to null further down removes it. It hands out the grid for other names
  // than "none" and "fail", whichever kind the caller wants.
  engine::VelkorContext::SetDataProvider([&](std::string_view name) -> std::shared_ptr<const engine::DataSet> {
    asked = std::string(name);
    if (name == "none") return nullptr;
    if (name == "fail") throw std::runtime_error("provider failed");
    return grid;
  });
  EXPECT_EQ(engine::VelkorContext::GridDataFor("JPGEO2024.db"), grid);
  EXPECT_EQ(asked, "JPGEO2024.db");
  // The provider did return an object here, but it is a grid, so the mesh request turns it into
  // null.
  EXPECT_EQ(engine::VelkorContext::MeshDataFor("JPGEO2024.db"), nullptr);
  EXPECT_EQ(engine::VelkorContext::GridDataFor("none"), nullptr);
  EXPECT_THROW(engine::VelkorContext::MeshDataFor("fail"), std::runtime_error);

  engine::VelkorContext::SetDataProvider(nullptr);
  EXPECT_EQ(engine::VelkorContext::DataProvider(), nullptr);
  EXPECT_EQ(engine::VelkorContext::GridDataFor("JPGEO2024.db"), nullptr);
}

// Bundled names.

TEST(IsBundledDbNameTest, Table) {
  // Case is ignored and only the last path component counts, so a folder called TKY2JGD.db does
  // not make other.db bundled. Some names are matched tightly: TKY2JGDx.db fails for its extra
  // letter, pos2jgd_ for having nothing after the underscore and pos2jgd_x.txt for its extension.
  // Others are looser: JPGEO.txt and GSIGEO_anything pass.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"pos2jgd_202604_ITRF2020.db", true},
      {"POS2JGD_X.VPD", true},
      {"tky2jgd.DB", true},
      {"TKY2JGD", true},
      {"JPGEO.txt", true},
      {"jpgeo", true},
      {"semidyna_x", true},
      {"SemiDyna2026.db", true},
      {"gsigeo2011_ver2_2.db", true},
      {"GSIGEO_anything", true},
      {"jgdmerge2011.vpd", true},
      {"JGDMERGE2024.db", true},
      {"/some/folder/TKY2JGD.db", true},
      {"pos2jgd_x.txt", false},
      {"pos2jgd_", false},
      {"pos2jgdx.db", false},
      {"TKY2JGDx.db", false},
      {"other.db", false},
      {"", false},
      {"TKY2JGD.db/other.db", false},
      {"jgdMerge2011x.db", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(desktop::IsBundledDbName(name), expected) << name;
}

// Package folder checks.

TEST_F(EngineTest, FindStrayPackageFiles) {
  InstallPack(engine_test::StandardPack());
  // The endings .db and .vpd count in either case, manifest.json only in lower case. A bare name
  // counts when it is 16 lower-case hexadecimal digits: the upper-case one and the last one, with
  // 15 digits, are left alone.
  for (const char* name : {"a.DB", "b.vpd", "manifest.json", "MANIFEST.json", "fedcba9876543210",
                           "ABCDEF0123456789", "notes.txt", "0123456789abcde"}) {
    WriteBytes(package_ / name, "x");
  }
  // A folder is not reported, even with a matching ending.
  fs::create_directories(package_ / "folder.db");
  const auto stray = desktop::FindStrayPackageFiles();
  // The installed pack lies in the same folder and must not appear among the strays.
  EXPECT_EQ(FileNames(stray), (std::set<std::string>{"a.DB", "b.vpd", "manifest.json", "fedcba9876543210"}));
  for (const auto& path : stray) EXPECT_EQ(fs::path(path).parent_path(), PackageFolder());
}

TEST_F(EngineTest, PackageFolderChecksOfAMissingFolderAreEmpty) {
  desktop::SetPackageDataDirectoryOverride(package_ / "missing");
  // A folder that does not exist gives an empty list and no exception.
  EXPECT_TRUE(desktop::FindStrayPackageFiles().empty());
  EXPECT_TRUE(desktop::FindPlaintextPackageDbFiles().empty());
}

TEST_F(EngineTest, FindPlaintextPackageDbFiles) {
  WriteBytes(package_ / "TKY2JGD.db", engine_test::SqliteHeader());
  WriteBytes(package_ / "other.DB", engine_test::SqliteHeader());
  // These 15 characters are one short of the SQLite header, which ends in a NUL as its 16th byte,
  // so the file does not count as a database.
  WriteBytes(package_ / "short.db", std::string("SQLite format 3"));
  WriteBytes(package_ / "plain.db", "not a database at all, but long enough");
  WriteBytes(package_ / "sqlite.txt", engine_test::SqliteHeader());
  // Unlike the clean-up of "Databases", this check does not ask for a bundled name: other.DB is
  // listed too. Comparing vectors also fixes the order of the result.
  EXPECT_EQ(desktop::FindPlaintextPackageDbFiles(),
            (std::vector<std::string>{package_ / "TKY2JGD.db", package_ / "other.DB"}));
}

// Clean-up of "Databases".

class CleanUpTest : public EngineTest {
 protected:
  // The clean-ups do not create the "Databases" folder themselves, so the tests that fill it need
  // it made here.
  void SetUp() override {
    EngineTest::SetUp();
    fs::create_directories(Databases());
  }
  std::string Databases() const { return AppDataFolder() + "/Databases"; }
  std::string Db(const std::string& name) const { return Databases() + "/" + name; }
};

TEST_F(CleanUpTest, PlaintextBundledCopiesGoWithTheirCompanions) {
  WriteBytes(Db("TKY2JGD.db"), engine_test::SqliteHeader());
  WriteBytes(Db("TKY2JGD.db-wal"), "wal");
  WriteBytes(Db("TKY2JGD.db-journal"), "journal");
  // A file goes only if it has both a bundled name and the SQLite header. This one has the header
  // but not the name, so it stays together with its companion; jgdMerge2011.db below has the name
  // but not the header.
  WriteBytes(Db("other.db"), engine_test::SqliteHeader());
  WriteBytes(Db("other.db-wal"), "wal");
  WriteBytes(Db("jgdMerge2011.db"), "enciphered, not SQLite text");
  fs::create_directories(Databases() + "/sub");
  // Would qualify by name and content, but the clean-up does not descend into subfolders.
  WriteBytes(Databases() + "/sub/TKY2JGD.db", engine_test::SqliteHeader());

  // Blank arguments leave the folders as they are, so the deletions come from the clean-up inside
  // Configure.
  desktop::Configure("", "");
  EXPECT_FALSE(fs::exists(Db("TKY2JGD.db")));
  EXPECT_FALSE(fs::exists(Db("TKY2JGD.db-wal")));
  EXPECT_FALSE(fs::exists(Db("TKY2JGD.db-journal")));
  EXPECT_TRUE(fs::exists(Db("other.db")));
  EXPECT_TRUE(fs::exists(Db("other.db-wal")));
  EXPECT_TRUE(fs::exists(Db("jgdMerge2011.db")));
  EXPECT_TRUE(fs::exists(Databases() + "/sub/TKY2JGD.db"));
  EXPECT_EQ(engine::testing::PackOpenCount(), 0);
}

TEST_F(CleanUpTest, RemoveUnprotectedCachesNamesWhatItRemoved) {
  WriteBytes(Db("SemiDyna2026.db"), engine_test::SqliteHeader());
  WriteBytes(Db("SemiDyna2026.db-shm"), "shm");
  // The result holds bare file names, with the database ahead of its companion.
  EXPECT_EQ(desktop::RemoveUnprotectedCaches(),
            (std::vector<std::string>{"SemiDyna2026.db", "SemiDyna2026.db-shm"}));
  EXPECT_TRUE(desktop::RemoveUnprotectedCaches().empty());
}

TEST_F(CleanUpTest, ALinkIsRemovedButNeverItsTarget) {
  ScratchFolder outside;
  WriteBytes(outside / "target.db", engine_test::SqliteHeader());
  fs::create_symlink(outside / "target.db", Db("TKY2JGD.db"));
  desktop::Configure("", "");
  // fs::exists on the path would follow the link, and a link left dangling would look as if it had
  // been removed. symlink_status looks at the link itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Db("TKY2JGD.db"))));
  EXPECT_EQ(ReadBytes(outside / "target.db"), engine_test::SqliteHeader());
}

TEST_F(CleanUpTest, StaleCopiesByLengthAndHead) {
  struct Case {
    const char* what;
    std::string cached;
    bool kept;
  };
  // A cached copy is compared with the shipped file by length and by its first 4096 bytes.
  // "shipped tail" and "another tail" both have 12 characters, so the first case has 4108 bytes
  // like the shipped file and differs only past the head: it is kept. In the last case the 4096th
  // byte differs, which is still inside the head. None of the contents starts with the SQLite
  // header, so the other clean-up leaves them alone.
  const std::string shipped = std::string(4096, 'a') + "shipped tail";
  const std::vector<Case> cases = {
      {"same length and head, later bytes differ", std::string(4096, 'a') + "another tail", true},
      {"identical", shipped, true},
      {"another length", std::string(4096, 'a') + "tail", false},
      {"same length, head differs", std::string(4095, 'a') + "b" + "shipped tail", false},
  };
  WriteBytes(package_ / "TKY2JGD.db", shipped);
  for (const auto& c : cases) {
    // Written anew for each case, because a case that is not kept deletes the file.
    WriteBytes(Db("TKY2JGD.db"), c.cached);
    desktop::Configure("", "");
    EXPECT_EQ(fs::exists(Db("TKY2JGD.db")), c.kept) << c.what;
  }
}

TEST_F(CleanUpTest, StaleCopiesNeedABundledNameAndAShippedFile) {
  WriteBytes(package_ / "other.db", "shipped");
  WriteBytes(Db("other.db"), "cached, longer than the shipped");
  WriteBytes(Db("JPGEO2024.db"), "no shipped file of this name");
  EXPECT_TRUE(desktop::RemoveStaleCaches().empty());
  EXPECT_TRUE(fs::exists(Db("other.db")));
  EXPECT_TRUE(fs::exists(Db("JPGEO2024.db")));

  WriteBytes(package_ / "JPGEO2024.db", "shipped");
  // Now that a shipped file of that name exists, the cached 28 bytes against its 7 make the copy
  // stale. other.db also differs in length, but its name is not bundled.
  EXPECT_EQ(desktop::RemoveStaleCaches(), std::vector<std::string>{"JPGEO2024.db"});
}

TEST_F(CleanUpTest, AnUnreadableFileIsSkippedWithoutError) {
  const std::string shipped = "shipped bytes";
  WriteBytes(package_ / "TKY2JGD.db", shipped);
  WriteBytes(Db("TKY2JGD.db"), "another bytes");  // same length, unknown head
  // If it could be read, this file would be deleted for its SQLite header.
  WriteBytes(Db("JPGEO2024.db"), engine_test::SqliteHeader());
  ::chmod(Db("TKY2JGD.db").c_str(), 0);
  ::chmod(Db("JPGEO2024.db").c_str(), 0);
  // The folders stay readable (also for the unprivileged user the check runs
  // as when the suite runs as root); only the two files are not.
  for (const std::string& folder : {appData_.Path(), AppDataFolder(), Databases(), PackageFolder()}) {
    ::chmod(folder.c_str(), 0755);
  }
  // Root can read a file whatever its mode, so the check has to run without privileges. The result
  // tells the failures apart: 1 for an exception out of Configure, 2 for a file that is gone.
  const auto status = support::testing::RunUnprivileged([&] {
    try {
      desktop::Configure("", "");
    } catch (...) {
      return 1;
    }
    // Asking whether a file exists needs search permission on its folders, not read permission on
    // the file, so this works with mode 0.
    return fs::exists(Db("TKY2JGD.db")) && fs::exists(Db("JPGEO2024.db")) ? 0 : 2;
  });
  if (!status) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(*status, 0);
}

TEST_F(EngineTest, CleanUpWithoutDatabasesFolderDoesNothing) {
  EXPECT_TRUE(desktop::RemoveUnprotectedCaches().empty());
  EXPECT_TRUE(desktop::RemoveStaleCaches().empty());
  // The clean-up must not create the folder it looks for.
  EXPECT_FALSE(fs::exists(AppDataFolder() + "/Databases"));
}

TEST(SameHeadTest, ComparesUpTo4096Bytes) {
  ScratchFolder f;
  struct Case {
    std::string a, b;
    bool same;
  };
  // "abc" and "abcd" differ because one file ends inside the head. Past 4096 bytes neither content
  // nor length matters: the files of 4097 and 4098 bytes count as the same. The last case differs
  // in byte 4096, the last one compared.
  const std::vector<Case> cases = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {std::string(4096, 'x') + "1", std::string(4096, 'x') + "22", true},
      {std::string(4095, 'x') + "1", std::string(4095, 'x') + "2", false},
  };
  for (const auto& c : cases) {
    WriteBytes(f / "a", c.a);
    WriteBytes(f / "b", c.b);
    EXPECT_EQ(desktop::SameHead(f / "a", f / "b"), c.same) << c.a.size() << " " << c.b.size();
  }
  // A file that cannot be opened is an error, not a difference: a plain false would make a caller
  // take the copy for stale.
  EXPECT_THROW(desktop::SameHead(f / "a", f / "missing"), std::system_error);
}

// The per-file fallback.

TEST_F(EngineTest, OpenPackageFileOfAMissingFile) {
  try {
    desktop::OpenPackageFileAsync("TKY2JGD.db");
    FAIL() << "no failure";
  } catch (const engine::PackageFileNotFoundException& e) {
    EXPECT_STREQ(e.what(), "同梱データが見つかりません: TKY2JGD.db");
    // FileName() is the full path here, while the message has only the name asked for.
    // UnprotectedDataException keeps the bare name in both.
    EXPECT_EQ(e.FileName(), package_ / "TKY2JGD.db");
  }
}

TEST_F(EngineTest, OpenPackageFileRefusesAnUnenciphered) {
  WriteBytes(package_ / "TKY2JGD.db", engine_test::SqliteHeader());
  try {
    desktop::OpenPackageFileAsync("TKY2JGD.db");
    FAIL() << "no failure";
  } catch (const engine::UnprotectedDataException& e) {
    EXPECT_STREQ(e.what(), "暗号化されていない DB は読み込みません: TKY2JGD.db");
    EXPECT_EQ(e.FileName(), "TKY2JGD.db");
  }
}

TEST_F(EngineTest, OpenPackageFileGivesAReadOnlyStream) {
  WriteBytes(package_ / "TKY2JGD.db", "enciphered bytes");
  // Has the SQLite header as well, but is opened all the same: the refusal covers bundled names
  // only.
  WriteBytes(package_ / "other.db", engine_test::SqliteHeader());
  for (const char* name : {"TKY2JGD.db", "other.db"}) {
    auto stream = desktop::OpenPackageFileAsync(name);
    ASSERT_NE(stream, nullptr);
    const std::string content((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, ReadBytes(package_ / name)) << name;
  }
}

TEST_F(EngineTest, OpenPackageFileTakesOnlyAPlainName) {
  for (std::string_view name : {"", ".", "..", "../TKY2JGD.db", "a/TKY2JGD.db", "/etc/passwd"}) {
    EXPECT_THROW(desktop::OpenPackageFileAsync(name), std::invalid_argument) << name;
  }
  // The explicit length of 12 keeps the embedded NUL and the x in the view. Taken as a C string,
  // the name would end at the NUL and pass for TKY2JGD.db.
  EXPECT_THROW(desktop::OpenPackageFileAsync(std::string_view("TKY2JGD.db\0x", 12)), std::invalid_argument);
  fs::create_directories(package_ / "folder.db");
  // The name itself is acceptable, so the failure comes from the folder behind it and has another
  // type than that of a bad name.
  EXPECT_THROW(desktop::OpenPackageFileAsync("folder.db"), std::system_error);
}

TEST(SQLiteConnectionTest, EveryPathIsRefused) {
  // The files need not exist, as the refusal does not depend on opening them. The message gives
  // only the last path component, so the user's folders do not show in it.
  for (const auto& [path, message] : std::vector<std::pair<std::string, std::string>>{
           {"/home/u/.local/share/PlenvarJP/Databases/TKY2JGD.db",
            "この版は SQLite の DB を読みません（同梱データは独自形式のパックだけ）: TKY2JGD.db"},
           {"other.db", "この版は SQLite の DB を読みません（同梱データは独自形式のパックだけ）: other.db"}}) {
    try {
      engine::SQLiteConnection connection(path);
      FAIL() << "opened " << path;
    } catch (const engine::NotSupportedException& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

TEST(UnprotectedDataExceptionTest, KeepsTheName) {
  const engine::UnprotectedDataException e("JPGEO2024.db");
  EXPECT_STREQ(e.what(), "暗号化されていない DB は読み込みません: JPGEO2024.db");
  EXPECT_EQ(e.FileName(), "JPGEO2024.db");
  // Handlers for std::logic_error must catch this exception too. They also catch the
  // std::invalid_argument thrown for a bad file name.
  EXPECT_NE(dynamic_cast<const std::logic_error*>(&e), nullptr);
}

}  // namespace
