#include <gtest/gtest.h>

#include <uv.h>

#include "net/Status.h"

namespace {

TEST(Status, OkIsCodeZeroWithEmptyText) {
    qv::Status ok = qv::MakeOk();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->first, 0);
    EXPECT_EQ(ok->second, "");
}

TEST(Status, ErrorTextIsLibuvNameColonMessage) {
    struct Case {
        int code;
        int uvError;
        const char* text;
    };
    const Case cases[] = {
        {qv::kStatusEndOfStream, UV_EOF, "EOF:end of file"},
        {qv::kStatusConnectFailed, UV_ECONNREFUSED, "ECONNREFUSED:connection refused"},
        {qv::kStatusNotResolved, UV_EAI_NONAME, "EAI_NONAME:unknown node or service"},
        {qv::kStatusReadError, UV_ECONNRESET, "ECONNRESET:connection reset by peer"},
    };
    for (const Case& c : cases) {
        qv::Status s = qv::MakeError(c.code, c.uvError);
        EXPECT_EQ(s->first, c.code);
        EXPECT_EQ(s->second, c.text);
    }
    // An error number libuv does not know still gives a text.
    EXPECT_FALSE(qv::MakeError(-100, -987654)->second.empty());
}

TEST(Status, EqualArgumentsGiveDistinctObjects) {
    qv::Status a = qv::MakeStatus(-1, "abc");
    qv::Status b = qv::MakeStatus(-1, "abc");
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(*a, *b);
}

TEST(ByteBuffer, CopiesExactlyTheGivenBytes) {
    EXPECT_TRUE(qv::MakeBuffer(nullptr, 0)->empty());
    EXPECT_TRUE(qv::MakeBuffer()->empty());

    const char raw[] = {'a', '\0', 'b', '\0', '\xff'};
    qv::ByteBuffer buffer = qv::MakeBuffer(raw, 5);
    EXPECT_EQ(std::string(buffer->begin(), buffer->end()), std::string(raw, 5));
    EXPECT_NE(qv::MakeBuffer().get(), qv::MakeBuffer().get());
}

}  // namespace
