// The context messages: round trips, the limits a reader holds a peer to,
// and payloads cut or garbled on the way.
#include "YmCtxMsg.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

std::string payload(const YmStr& buf) {
    // Takes slength bytes, which include the trailing NUL the expected strings end with.
    return std::string(reinterpret_cast<const char*>(buf.data), buf.slength);
}

TEST(YmCtxReqMsg, RoundTripsAndHoldsAPeerToTheLimits) {
    YmCtxReqMsg m;
    m.setWidth(72);
    m.addRecord(0);
    m.addRecord(17);
    m.prepareForSend();
    // Width 72, then the records each closed by LF, the field's form feed, and the NUL.
    EXPECT_EQ(payload(m._buf), "72\f0\n17\n\f\0"s);

    YmCtxReqMsg r;
    std::string p = payload(m._buf);
    // The same object r is reused for every case below, so each check also shows that readIn
    // resets what the previous case left.
    r.readIn(p.data(), unsigned(p.size()));
    EXPECT_EQ(r._width, 72u);
    EXPECT_EQ(r._records, (std::vector<unsigned int>{0, 17}));

    struct Case {
        const char* name;
        std::string text;
        unsigned int width;
        std::vector<unsigned int> records;
    } cases[] = {
        {"no records", "80\f \f", 80, {}},
        {"width held up", "3\f1\n\f", YM_MIN_CONTEXT_WIDTH, {1}},
        {"width held down", "99999999999\f1\n\f", YM_MAX_CONTEXT_WIDTH, {1}},
        {"negative width", "-5\f1\n\f", YM_MIN_CONTEXT_WIDTH, {1}},
        {"garbage ends the list", "40\f1\n2x\n3\n\f", 40, {1}},
        {"a sign is no number", "40\f-1\n\f", 40, {}},
        {"a huge number ends the list", "40\f4\n99999999999\n\f", 40, {4}},
        {"cut short", "40\f5\n6", 40, {5, 6}},
        {"empty", "", YM_MIN_CONTEXT_WIDTH, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.readIn(c.text.data(), unsigned(c.text.size()));
        EXPECT_EQ(r._width, c.width);
        EXPECT_EQ(r._records, c.records);
    }

    // A list longer than a page is read as its first page, on both sides.
    std::string many = "80\f";
    for (int i = 0; i < 500; i++) many += std::to_string(i) + "\n";
    many += "\f";
    r.readIn(many.data(), unsigned(many.size()));
    EXPECT_EQ(r._records.size(), YM_MAX_CONTEXT_HITS);
    for (unsigned int i = 0; i < 500; i++) m.addRecord(i);
    EXPECT_EQ(m._records.size(), YM_MAX_CONTEXT_HITS);
}

TEST(YmCtxResultMsg, RoundTripsLinesWithSeparatorsInside) {
    YmCtxResultMsg m;
    // The form feed and the LF in the text become blanks. The match (start 4, length 3) lies
    // inside the text and is kept.
    m.addLine({3, 4, 3, "the fox; a\fb\nc"});
    m.addLine({9, 0, 0, "x"});
    // A match at 15 with length 10 runs past the 18-byte text, so it is written out as 0;0.
    m.addLine({5, 15, 10, "match past the end"});
    m.prepareForSend();
    std::string p = payload(m._buf);
    EXPECT_EQ(p, "3\f3;4;3;the fox; a b c\f9;0;0;x\f5;0;0;match past the end\f\0"s);

    YmCtxResultMsg r;
    r.readIn(p.data(), unsigned(p.size()));
    ASSERT_EQ(r._lines.size(), 3u);
    EXPECT_EQ(r._lines[0].text, "the fox; a b c");
    EXPECT_EQ(r._lines[0].matchStart, 4u);
    EXPECT_EQ(r._lines[0].matchLen, 3u);
    ASSERT_NE(r.find(9), nullptr);
    EXPECT_EQ(r.find(9)->text, "x");
    EXPECT_EQ(r.find(5)->matchLen, 0u);
    // 4 appears only as a match start, never as a record.
    EXPECT_EQ(r.find(4), nullptr);

    struct Case {
        const char* name;
        std::string text;
        size_t lines;
    } cases[] = {
        {"count above the entries", "5\f1;0;0;a\f", 1},
        {"count below the entries", "1\f1;0;0;a\f2;0;0;b\f", 1},
        {"bad numbers end the list", "3\f1;0;0;a\fx;0;0;b\f3;0;0;c\f", 1},
        {"too few numbers", "1\f1;0;a\f", 0},
        {"negative count", "-1\f1;0;0;a\f", 0},
        {"the request echoed", "80\f0\n1\n\f", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.readIn(c.text.data(), unsigned(c.text.size()));
        EXPECT_EQ(r._lines.size(), c.lines);
    }
}

}  // namespace
