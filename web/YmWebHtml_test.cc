// The gateway's pages and session table without a server: what comes from
// documents is escaped, marks land on the right bytes, the hit list pages,
// and the session table keeps its bound and forgets idle sessions.
#include "YmWebHtml.h"

#include <gtest/gtest.h>

#include <thread>

#include "YmWebSessions.h"

namespace {

TEST(WebHtml, EscapesEverythingThatCouldBeMarkup) {
    struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b", "a &amp; b"},
        {"\" onload='x'", "&quot; onload=&#39;x&#39;"},
        {std::string("nul\0byte", 8), "nul&#xFFFD;byte"},
        {"&lt;", "&amp;lt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(ymHtml(c.in), c.out) << c.in;
    EXPECT_EQ(ymUrlEncode("a b&c=\"d\"/é"), "a%20b%26c%3D%22d%22%2F%C3%A9");
}

TEST(WebHtml, MarksWrapTheirBytesAndTheRestIsEscaped) {
    std::string text = "<b>quokka</b> & quokka";
    std::vector<YmDocMarkSpan> marks = {{3, 6}, {16, 6}};
    EXPECT_EQ(ymWebMarkedText(text, marks),
              "&lt;b&gt;<mark class=\"hit\" id=\"mark1\">quokka</mark>&lt;/b&gt; &amp; "
              "<mark class=\"hit\" id=\"mark2\">quokka</mark>");
    // Marks past the text or overlapping are skipped, never read past it.
    EXPECT_EQ(ymWebMarkedText("abc", {{1, 5}, {2, 1}, {9, 1}}),
              "ab<mark class=\"hit\" id=\"mark1\">c</mark>");
    EXPECT_EQ(ymWebMarkedText("abc", {{0, 2}, {1, 1}}),
              "<mark class=\"hit\" id=\"mark1\">ab</mark>c");

    // From a header's marks line as the server returns it.
    YmClientDoc doc;
    doc.data = "a quokka <script>x</script>";
    doc.markLine = "1;2;6\t1;400;3\t";
    std::string view = ymWebTextView(doc);
    EXPECT_NE(view.find("a <mark class=\"hit\" id=\"mark1\">quokka</mark> &lt;script&gt;"),
              std::string::npos)
        << view;
    EXPECT_NE(view.find(">1 mark<"), std::string::npos);
    EXPECT_EQ(view.find("<script>"), std::string::npos);
}

TEST(WebHtml, TheHitListPages) {
    YmClientSearch s;
    s.query = "a \"b\"";
    s.db = "man1";
    for (int i = 0; i < 25; i++) {
        YmClientHit h;
        h.title = i == 22 ? "<img src=x>" : "doc" + std::to_string(i + 1);
        h.db = "man1";
        s.hits.push_back(h);
    }
    s.total = 30;
    std::string p1 = ymWebHitList(s, 1);
    EXPECT_NE(p1.find("hits 1-20 of 30 (the first 25 are listed)"), std::string::npos) << p1;
    EXPECT_NE(p1.find("href=\"/doc?n=20\">doc20<"), std::string::npos);
    EXPECT_EQ(p1.find("doc21"), std::string::npos);
    EXPECT_NE(p1.find("href=\"/search?q=a%20%22b%22&amp;db=man1&amp;page=2\">Next"),
              std::string::npos)
        << p1;
    EXPECT_EQ(p1.find("Previous"), std::string::npos);
    // A page past the end shows the last one.
    std::string p9 = ymWebHitList(s, 9);
    EXPECT_NE(p9.find("hits 21-25 of 30"), std::string::npos);
    EXPECT_NE(p9.find("&lt;img src=x&gt;"), std::string::npos);
    EXPECT_EQ(p9.find("<img"), std::string::npos);
    EXPECT_EQ(ymWebHitList(YmClientSearch(), 1).find("hits"), std::string::npos);
}

TEST(WebHtml, RelevanceIsAShareOfTheBestHit) {
    YmClientSearch s;
    for (const char* score : {"2000000", "1000000", "499999", "", "n/a"}) {
        YmClientHit h;
        h.title = "t";
        h.score = score;
        s.hits.push_back(h);
    }
    s.total = 5;
    std::string p = ymWebHitList(s, 1);
    std::string want[] = {">100%<", ">50%<", ">25%<", "\"score\"></td>", ">n/a<"};
    size_t at = 0;
    for (const std::string& w : want) {
        at = p.find(w, at);
        ASSERT_NE(at, std::string::npos) << w << " in " << p;
    }
}

TEST(WebSessions, BoundedAndIdleSessionsEnd) {
    YmWebSessions table(2, std::chrono::seconds(1));
    std::string a = table.add(std::make_shared<YmWebSession>());
    std::string b = table.add(std::make_shared<YmWebSession>());
    ASSERT_EQ(a.size(), 32u);
    ASSERT_NE(a, b);
    EXPECT_EQ(table.add(std::make_shared<YmWebSession>()), "");  // full
    EXPECT_NE(table.find(a), nullptr);
    EXPECT_EQ(table.find("nosuchtoken"), nullptr);
    table.remove(b);
    EXPECT_EQ(table.find(b), nullptr);
    std::string c = table.add(std::make_shared<YmWebSession>());
    EXPECT_NE(c, "");
    EXPECT_NE(table.find(a)->csrf, table.find(c)->csrf);
    // Unused for longer than the idle time: gone, and room for new ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(table.find(a), nullptr);
    table.expire();
    EXPECT_EQ(table.size(), 0u);
}

}  // namespace
