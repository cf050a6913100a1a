#include <gtest/gtest.h>

#include "converter/output_path.h"

namespace dvr::converter {
namespace {

TEST(MkvOutputPath, ReplacesOnlyTheExtensionOfTheFileName) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"/media/backup/x.dvr", "/media/backup/x.mkv"},
      {"a.b/rec.dvr", "a.b/rec.mkv"},
      {"a.b/rec", "a.b/rec.mkv"},  // no dot in the file name: stays in its own folder
      {"rec", "rec.mkv"},
      {"rec.", "rec.mkv"},
      {"rec.tar.dvr", "rec.tar.mkv"},
      {"/x/24-05-01-10-00-00-01.dvr", "/x/24-05-01-10-00-00-01.mkv"},
      {"x.mkv", "x.mkv"},  // the caller refuses this one
  };
  for (const auto& c : cases) EXPECT_EQ(MkvOutputPath(c.input), c.output) << c.input;
}

}  // namespace
}  // namespace dvr::converter
