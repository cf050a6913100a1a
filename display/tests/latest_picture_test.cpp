#include "display/latest_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace dvr {
namespace {

TEST(LatestPictureTest, PicturesOfAReplacedPlayerAreRefused) {
  LatestPicture latest;
  const std::vector<std::uint8_t> old(2 * 4 * 2, 10), fresh(2 * 4 * 2, 200);
  latest.Accept(2);
  latest.Put(1, old.data(), 4, 2);
  StillPicture shown;
  EXPECT_FALSE(latest.CopyTo(shown)) << "the replaced player's picture was taken";
  latest.Put(2, fresh.data(), 4, 2);
  ASSERT_TRUE(latest.CopyTo(shown));
  EXPECT_EQ(shown.yuy2, fresh);
  // The next player's slot starts empty: the last player's picture is not shown as its own.
  latest.Accept(3);
  EXPECT_FALSE(latest.CopyTo(shown));
}

// The window copies a picture only when it is new, and the worker can tell whether the window has
// taken the last one; a change that declines leaves the slot as it was.
TEST(LatestPictureTest, TheWindowCopiesOnlyANewPictureAndCountsItTaken) {
  LatestPicture latest;
  const std::vector<std::uint8_t> bytes(2 * 2 * 2, 7);
  EXPECT_TRUE(latest.Taken()) << "nothing waits";
  ASSERT_TRUE(latest.Put(kFirstProducer, bytes.data(), 2, 2, [](StillPicture& p) { p.dateTime = 42; }));
  EXPECT_FALSE(latest.Taken());
  StillPicture shown;
  ASSERT_TRUE(latest.CopyTo(shown));
  EXPECT_TRUE(latest.Taken());
  EXPECT_EQ(shown.dateTime, 42u);
  EXPECT_EQ(shown.generation, latest.generation());
  shown.yuy2[0] = 0;  // what the window holds of this generation is not copied again
  ASSERT_TRUE(latest.CopyTo(shown));
  EXPECT_EQ(shown.yuy2[0], 0);
  EXPECT_FALSE(latest.Publish(kFirstProducer, [](StillPicture&) { return false; }));
  EXPECT_TRUE(latest.Taken());
  EXPECT_EQ(shown.generation, latest.generation());
  // A picture without bytes changes nothing.
  struct Empty {
    const std::uint8_t* yuy2;
    int width, height;
  };
  for (const Empty& e : {Empty{nullptr, 2, 2}, Empty{bytes.data(), 0, 2}, Empty{bytes.data(), 2, -1}}) {
    EXPECT_FALSE(latest.Put(kFirstProducer, e.yuy2, e.width, e.height)) << e.width << "x" << e.height;
    EXPECT_TRUE(latest.Taken());
  }
}

// A worker puts pictures as fast as it can while the window takes them, by copy and by swap: every
// picture the window gets is whole (each picture's bytes all say its number, and so does its date).
TEST(LatestPictureTest, TheWindowGetsWholePicturesWhileAWorkerPutsThem) {
  constexpr int kWidth = 64, kHeight = 48, kPictures = 400;
  for (const bool handOver : {false, true}) {
    LatestPicture latest;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      std::vector<std::uint8_t> frame;
      for (int i = 1; i <= kPictures; ++i) {
        frame.resize(kWidth * kHeight * 2);
        std::fill(frame.begin(), frame.end(), static_cast<std::uint8_t>(i));
        const auto describe = [i](StillPicture& p) { p.dateTime = static_cast<std::uint32_t>(i); };
        if (handOver) latest.PutFrame(kFirstProducer, frame, frame.data(), kWidth, kHeight, describe);
        else latest.Put(kFirstProducer, frame.data(), kWidth, kHeight, describe);
      }
      done = true;
    });
    StillPicture shown;
    int got = 0, torn = 0;
    for (bool last = false; !last;) {
      last = done;
      if (!(handOver ? latest.Take(shown) : latest.CopyTo(shown))) continue;
      ++got;
      const auto number = static_cast<std::uint8_t>(shown.dateTime);
      if (shown.yuy2.size() != std::size_t(kWidth * kHeight * 2) ||
          std::count(shown.yuy2.begin(), shown.yuy2.end(), number) != kWidth * kHeight * 2)
        ++torn;
    }
    worker.join();
    EXPECT_GT(got, 0) << handOver;
    EXPECT_EQ(torn, 0) << handOver;
    EXPECT_EQ(shown.dateTime, std::uint32_t(kPictures)) << "the last picture is the one held, " << handOver;
  }
}

}  // namespace
}  // namespace dvr
