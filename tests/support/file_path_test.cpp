/*
 * Literal paths run through FilePath's splitting functions, and the results are compared with
 * literal strings. The cuts into name, extension and stem share one table; folder, parent and join
 * follow. Folder keeps the closing slash and gives an empty text for a bare name, while Parent
 * drops the slash and gives a dot.
 */
#include "support/FilePath.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(FilePath, Parts) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;  // nullptr: none
    const char* stem;
  };
  for (const Case& c : {
           Case{"/d/a.csv", "a.csv", "csv", "a"},
           Case{".csv", ".csv", "csv", ""},
           Case{"a.", "a.", nullptr, "a."},
           Case{"a.b.c", "a.b.c", "c", "a.b"},
           Case{"dir.x/file", "file", nullptr, "file"},
           Case{"README", "README", nullptr, "README"},
           Case{"/d/", "", nullptr, ""},
           Case{"a\\b.txt", "a\\b.txt", "txt", "a\\b"},
       }) {
    EXPECT_EQ(FilePath::FileName(c.path), c.name) << c.path;
    const auto ext = FilePath::Extension(c.path);
    if (c.ext == nullptr) {
      EXPECT_FALSE(ext.has_value()) << c.path;
    } else {
      // Ends the test when there is no extension, because the next line would dereference an empty
      // optional.
      ASSERT_TRUE(ext.has_value()) << c.path;
      EXPECT_EQ(*ext, c.ext) << c.path;
    }
    EXPECT_EQ(FilePath::NameWithoutExtension(c.path), c.stem) << c.path;
  }
  EXPECT_EQ(FilePath::Folder("/d/a.csv"), "/d/");
  EXPECT_EQ(FilePath::Folder("a.csv"), "");
}

TEST(FilePath, ParentAndJoin) {
  struct Case {
    const char* path;
    const char* parent;
  };
  // A run of slashes goes with the name, so "/d//a.csv" gives "/d", but the root survives: "//a"
  // gives "/".
  for (const Case& c : {Case{"/d/e/a.csv", "/d/e"}, Case{"/a.csv", "/"}, Case{"a.csv", "."}, Case{"d/a.csv", "d"},
                        Case{"/d//a.csv", "/d"}, Case{"/d/", "/d"}, Case{"//a", "/"}}) {
    EXPECT_EQ(FilePath::Parent(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(FilePath::Join("/d", "a.csv"), "/d/a.csv");
  EXPECT_EQ(FilePath::Join("/d/", "a.csv"), "/d/a.csv");
  EXPECT_EQ(FilePath::Join("/", "a.csv"), "/a.csv");
  EXPECT_EQ(FilePath::Join("", "a.csv"), "a.csv");
  EXPECT_EQ(FilePath::Join(".", "a.csv"), "./a.csv");
}

}  // namespace
}  // namespace support
