/*
 * Exercises TcpSocket and TcpListener over loopback with real sockets. Connected builds a listener
 * on a system-chosen port, connects a client and accepts the server end, giving each test a linked
 * pair. Failures come back as SocketStatus values or empty optionals, and Shutdown from another
 * thread ends blocked calls.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace dvr {
namespace {

struct Pair {
  TcpListener listener;
  TcpSocket client;
  TcpSocket server;
};

Pair Connected() {
  Pair p;
  // Port 0 lets the system pick a free port, which Port() then reports.
  p.listener = *TcpListener::Listen("127.0.0.1", 0);
  auto client = TcpSocket::Connect("127.0.0.1", p.listener.Port(), 2000ms);
  EXPECT_TRUE(client.has_value());
  p.client = std::move(*client);
  auto server = p.listener.Accept(2000ms);
  EXPECT_TRUE(server.has_value());
  p.server = std::move(*server);
  return p;
}

TEST(TcpSocket, SendAllAndReceiveExactAcrossSmallWrites) {
  Pair p = Connected();
  std::thread writer([&] {
    // Two hundred one-byte writes force ReceiveExact to gather the bytes across many reads.
    for (uint8_t b = 0; b < 200; ++b) ASSERT_EQ(p.server.SendAll(&b, 1), SocketStatus::Ok);
  });
  std::array<uint8_t, 200> got{};
  EXPECT_EQ(p.client.ReceiveExact(got), SocketStatus::Ok);
  writer.join();
  for (int i = 0; i < 200; ++i) EXPECT_EQ(got[i], i);
  EXPECT_EQ(p.client.PeerAddress(), 0x7F000001u);
}

TEST(TcpSocket, ReceiveExactReportsCloseBeforeTheEnd) {
  Pair p = Connected();
  const uint8_t three[3] = {1, 2, 3};
  ASSERT_EQ(p.server.SendAll(three, 3), SocketStatus::Ok);
  p.server.Close();
  std::array<uint8_t, 8> got{};
  // Three bytes arrive before the close, short of the eight asked for, so the result is Closed
  // rather than Ok.
  EXPECT_EQ(p.client.ReceiveExact(got), SocketStatus::Closed);
}

TEST(TcpSocket, ShutdownWakesABlockedReceive) {
  Pair p = Connected();
  SocketStatus result = SocketStatus::Ok;
  std::thread reader([&] {
    std::array<uint8_t, 4> got{};
    result = p.client.ReceiveExact(got);
  });
  std::this_thread::sleep_for(20ms);
  p.client.Shutdown();
  reader.join();
  EXPECT_NE(result, SocketStatus::Ok);
  // Shutdown ends the wait without releasing the descriptor.
  EXPECT_TRUE(p.client.IsOpen());  // the owner still closes it, once
}

TEST(TcpSocket, SendToAVanishedPeerFailsWithoutASignal) {
  Pair p = Connected();
  p.server.Reset();
  std::vector<uint8_t> block(65536, 0x55);
  SocketStatus status = SocketStatus::Ok;
  // Up to 50 blocks of 64 KiB, about 3.3 MB in all, fill the send buffers so the reset surfaces as
  // an error; a SIGPIPE with its default action would end the test process instead.
  for (int i = 0; i < 50 && status == SocketStatus::Ok; ++i) status = p.client.SendAll(block);
  EXPECT_NE(status, SocketStatus::Ok);
}

TEST(TcpSocket, ConnectFailuresAreValues) {
  SocketStatus status = SocketStatus::Ok;
  // A port that was just free: nobody listens there.
  uint16_t port;
  {
    auto l = TcpListener::Listen("127.0.0.1", 0);
    // The listener closes when this scope ends, leaving the port free with nobody listening.
    port = l->Port();
  }
  EXPECT_FALSE(TcpSocket::Connect("127.0.0.1", port, 1000ms, &status).has_value());
  EXPECT_EQ(status, SocketStatus::ConnectFailed);
  EXPECT_FALSE(TcpSocket::Connect("", 9000, 100ms, &status).has_value());
  EXPECT_EQ(status, SocketStatus::ResolveFailed);
  // The .invalid top-level domain is reserved and never resolves.
  EXPECT_FALSE(TcpSocket::Connect("no-such-host.invalid", 9000, 100ms, &status).has_value());
  EXPECT_EQ(status, SocketStatus::ResolveFailed);
}

TEST(TcpSocket, ReceiveTimeoutAndResolvedNames) {
  auto l = TcpListener::Listen("127.0.0.1", 0);
  auto c = TcpSocket::Connect("localhost", l->Port(), 1000ms);
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE(c->SetReceiveTimeout(30ms));
  std::array<uint8_t, 1> one{};
  EXPECT_EQ(c->ReceiveExact(one), SocketStatus::TimedOut);
}

TEST(TcpListener, AcceptTimesOutAndShutdownWakesIt) {
  auto l = TcpListener::Listen("127.0.0.1", 0);
  ASSERT_TRUE(l.has_value());
  SocketStatus status = SocketStatus::Ok;
  EXPECT_FALSE(l->Accept(10ms, &status).has_value());
  EXPECT_EQ(status, SocketStatus::TimedOut);
  std::thread waiter([&] { EXPECT_FALSE(l->Accept(10000ms).has_value()); });
  std::this_thread::sleep_for(20ms);
  l->Shutdown();
  waiter.join();
}

}  // namespace
}  // namespace dvr
