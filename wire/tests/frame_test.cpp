// Frame and payload decoding, including truncated and hostile input.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "wire/stream.h"

using namespace wire;

TEST(Payload, RoundTripsEveryKind) {
  Writer w;
  // The length 3 is given explicitly because a std::string built from the bare literal would stop
  // at the zero byte and lose the "b". The reads below must follow the order of these writes.
  w.u8(7).u32(0xdeadbeef).i32(-5).u64(0x0102030405060708ull).str(std::string("a\0b", 3)).fields({{"K", "V"}});
  Reader r(w.data());
  EXPECT_EQ(r.u8(), 7);
  EXPECT_EQ(r.u32(), 0xdeadbeefu);
  EXPECT_EQ(r.i32(), -5);
  EXPECT_EQ(r.u64(), 0x0102030405060708ull);
  EXPECT_EQ(r.str(), std::string("a\0b", 3));
  Fields f = r.fields();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].second, "V");
  EXPECT_TRUE(r.at_end());
}

TEST(Payload, EveryTruncationIsDetected) {
  Writer w;
  w.u32(1).str("hello").fields({{"A", "B"}, {"C", "D"}});
  const std::string full = w.data();
  // Each cut is a proper prefix; the full length is left out because it decodes. ok() is asked
  // only after all three reads, so a failure in the first, as with cut 2 inside the u32, must
  // still show after the later ones have run.
  for (std::size_t cut = 0; cut < full.size(); ++cut) {
    Reader r(full.data(), cut);
    r.u32();
    r.str();
    r.fields();
    EXPECT_FALSE(r.ok()) << "cut at " << cut;
  }
}

TEST(Payload, LengthsBeyondThePayloadAreRefused) {
  Writer w;
  w.u32(0xffffffffu);  // a string that claims 4 GiB
  Reader r(w.data());
  auto v = r.view();
  EXPECT_EQ(v.first, nullptr);
  EXPECT_FALSE(r.ok());

  Writer many;
  many.u32(100000000u);  // a field count that cannot be there
  Reader rf(many.data());
  EXPECT_TRUE(rf.fields().empty());
  EXPECT_FALSE(rf.ok());
}

TEST(Header, BadMagicVersionAndSize) {
  Msg type;
  std::uint32_t length;
  // The limit passed to decode_header is 100, so length 10 passes and 101 below is the smallest
  // that must fail. Each bad header changes just one thing, so the status names its cause.
  std::string good = encode_header(Msg::Ping, 10);
  EXPECT_EQ(decode_header(good.data(), 100, type, length), HeaderStatus::Ok);
  EXPECT_EQ(type, Msg::Ping);
  EXPECT_EQ(length, 10u);
  std::string magic = good;
  magic[0] = 'X';
  EXPECT_EQ(decode_header(magic.data(), 100, type, length), HeaderStatus::BadMagic);
  std::string version = good;
  version[4] = 99;
  EXPECT_EQ(decode_header(version.data(), 100, type, length), HeaderStatus::BadVersion);
  std::string big = encode_header(Msg::Ping, 101);
  EXPECT_EQ(decode_header(big.data(), 100, type, length), HeaderStatus::TooLarge);
}

namespace {
// Two connected streams in one process, each owning one end of a socket pair.
struct Pair {
  Stream a, b;
  Pair() {
    int fds[2];
    // EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    a = Stream(fds[0]);
    b = Stream(fds[1]);
  }
};
}  // namespace

TEST(Stream, FramesCrossAndBigOnesArriveWhole) {
  Pair p;
  // 48 times the stream's 64 KiB read buffer plus 17 bytes, so the payload neither fits the buffer
  // nor ends on its boundary.
  std::string big(3u * 1024 * 1024 + 17, 'x');
  // Sending needs its own thread: a payload this big can fill the socket's buffer, and the send
  // then waits until the other end reads.
  std::thread sender([&] {
    EXPECT_EQ(p.a.send(Msg::Call, "small", 1000), IoStatus::Ok);
    EXPECT_EQ(p.a.send(Msg::CallReply, big, 5000), IoStatus::Ok);
  });
  Frame f;
  ASSERT_EQ(p.b.receive(f, 1000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Call);
  EXPECT_EQ(f.payload, "small");
  ASSERT_EQ(p.b.receive(f, 5000), IoStatus::Ok);
  EXPECT_EQ(f.payload, big);
  sender.join();
}

TEST(Stream, TruncatedOversizedAndSilentPeers) {
  {
    Pair p;  // header promises 100 bytes, 3 arrive, then the peer closes
    std::string h = encode_header(Msg::Call, 100) + "abc";
    // Written to the raw descriptor because send() would make a complete frame.
    ASSERT_EQ(::write(p.a.fd(), h.data(), h.size()), static_cast<ssize_t>(h.size()));
    p.a.close();
    Frame f;
    EXPECT_EQ(p.b.receive(f, 1000), IoStatus::Protocol);
  }
  {
    Pair p;  // a frame larger than the receiver allows is refused before it is read
    std::string h = encode_header(Msg::Call, 0x7fffffffu);
    ASSERT_EQ(::write(p.a.fd(), h.data(), h.size()), static_cast<ssize_t>(h.size()));
    Frame f;
    // The payload never comes and the peer stays open, so a receive that waited for it would end
    // in Timeout, not Protocol.
    EXPECT_EQ(p.b.receive(f, 1000, 1024), IoStatus::Protocol);
  }
  {
    Pair p;  // nothing arrives: the wait ends
    Frame f;
    EXPECT_EQ(p.b.receive(f, 50), IoStatus::Timeout);
  }
  {
    Pair p;  // garbage instead of a header
    ASSERT_EQ(::write(p.a.fd(), "GARBAGE-BYTES", 13), 13);
    Frame f;
    EXPECT_EQ(p.b.receive(f, 1000), IoStatus::Protocol);
  }
}
