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
  std::uint32_t length, seq;
  std::uint8_t version = 0;
  std::string good = encode_header(Msg::Ping, 10, 7);
  EXPECT_EQ(decode_header(good.data(), 100, type, length, seq), HeaderStatus::Ok);
  EXPECT_EQ(type, Msg::Ping);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(seq, 7u);
  std::string magic = good;
  magic[0] = 'X';
  EXPECT_EQ(decode_header(magic.data(), 100, type, length, seq), HeaderStatus::BadMagic);
  std::string version_1 = good;
  version_1[4] = 1;
  EXPECT_EQ(decode_header(version_1.data(), 100, type, length, seq, &version), HeaderStatus::BadVersion);
  EXPECT_EQ(version, 1);
  std::string big = encode_header(Msg::Ping, 101, 1);
  EXPECT_EQ(decode_header(big.data(), 100, type, length, seq), HeaderStatus::TooLarge);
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
  std::string big(3u * 1024 * 1024 + 17, 'x');
  std::thread sender([&] {
    EXPECT_EQ(p.a.send(Msg::Call, "small", 1000), IoStatus::Ok);
    EXPECT_EQ(p.a.send(Msg::Call, big, 5000), IoStatus::Ok);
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
    std::string h = encode_header(Msg::Call, 100, 1) + "abc";
    ASSERT_EQ(::write(p.a.fd(), h.data(), h.size()), static_cast<ssize_t>(h.size()));
    p.a.close();
    Frame f;
    EXPECT_EQ(p.b.receive(f, 1000), IoStatus::Protocol);
  }
  {
    Pair p;  // a frame larger than the receiver allows is refused before it is read
    std::string h = encode_header(Msg::Call, 0x7fffffffu, 1);
    ASSERT_EQ(::write(p.a.fd(), h.data(), h.size()), static_cast<ssize_t>(h.size()));
    Frame f;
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

// Requests are numbered by their sender, answers by the request they answer:
// whatever comes out of that order is refused, so no answer is taken for
// another's.
TEST(Stream, FramesOutOfOrderAreRefused) {
  struct Case {
    const char *what;
    std::string bytes;  // what the peer sends after our request 1 (a CALL)
    IoStatus second;    // the receive after the first answer (Ok when there is none)
  };
  const std::string reply = encode_frame(Msg::CallReply, "r", 1), failure = encode_frame(Msg::Failure, "f", 1);
  const Case cases[] = {
      {"the answer, given twice", reply + reply, IoStatus::Protocol},
      {"the answer, then a late failure", reply + failure, IoStatus::Protocol},
      {"an answer to a request never sent", encode_frame(Msg::CallReply, "r", 2), IoStatus::Ok},
      {"a request of the peer's out of turn", encode_frame(Msg::Request, "q", 2), IoStatus::Ok},
      {"a frame written into the answer",
       encode_header(Msg::CallReply, 8, 1) + "rows" + encode_frame(Msg::Failure, "", 1).substr(0, 4) + "rows" +
           encode_trailer(1),
       IoStatus::Ok},
      {"an answer of the old version",
       std::string("TVX1\x01\x09\0\0\x01\0\0\0", 12), IoStatus::Ok},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Pair p;
    ASSERT_EQ(p.a.send(Msg::Call, "q", 1000), IoStatus::Ok);
    Frame f;
    ASSERT_EQ(p.b.receive(f, 1000), IoStatus::Ok);
    EXPECT_EQ(f.seq, 1u);
    ASSERT_EQ(::write(p.b.fd(), c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    IoStatus first = p.a.receive(f, 1000);
    if (c.second == IoStatus::Ok) {
      EXPECT_EQ(first, IoStatus::Protocol);
      EXPECT_FALSE(p.a.protocol_problem().empty());
      continue;
    }
    ASSERT_EQ(first, IoStatus::Ok);
    EXPECT_EQ(f.payload, "r");
    // The stray frame is not taken as the answer to the next request.
    ASSERT_EQ(p.a.send(Msg::Call, "q2", 1000), IoStatus::Ok);
    EXPECT_EQ(p.a.receive(f, 1000), c.second);
    EXPECT_NE(p.a.protocol_problem().find("numbered 1 while the answer to request 2 was due"), std::string::npos)
        << p.a.protocol_problem();
  }
}

TEST(Stream, AnswersFollowTheirRequestsBothWays) {
  Pair p;
  Frame f;
  // Each end sends requests of its own between the other's, as a server
  // program and its gateway do.
  ASSERT_EQ(p.a.send(Msg::Register, "", 1000), IoStatus::Ok);
  ASSERT_EQ(p.b.receive(f, 1000), IoStatus::Ok);
  ASSERT_EQ(p.b.send(Msg::Ack, "", 1000), IoStatus::Ok);
  ASSERT_EQ(p.a.send(Msg::Ready, "", 1000), IoStatus::Ok);
  ASSERT_EQ(p.b.send(Msg::Request, "call", 1000), IoStatus::Ok);
  ASSERT_EQ(p.a.receive(f, 1000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Ack);
  ASSERT_EQ(p.a.receive(f, 1000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Request);
  EXPECT_EQ(f.seq, 1u);
  ASSERT_EQ(p.a.send(Msg::Reply, "done", 1000), IoStatus::Ok);
  ASSERT_EQ(p.b.receive(f, 1000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Ready);
  EXPECT_EQ(f.seq, 2u);
  ASSERT_EQ(p.b.receive(f, 1000), IoStatus::Ok);
  EXPECT_EQ(f.type, Msg::Reply);
  EXPECT_EQ(f.seq, 1u);
}
