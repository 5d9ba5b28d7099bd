// The matching words of a hit; see FtMatch.h.
#include "FtMatch.h"

#include <sqlite3.h>

#include <algorithm>

namespace ft {

MatchPtr MatchNode::item(std::vector<Phrase> phrases, bool titleOnly) {
    auto n = std::make_shared<MatchNode>();
    n->kind = Item;
    n->titleOnly = titleOnly;
    n->items.push_back(std::move(phrases));
    return n;
}

MatchPtr MatchNode::near(std::vector<std::vector<Phrase>> items, int distance, bool titleOnly) {
    auto n = std::make_shared<MatchNode>();
    n->kind = Near;
    n->titleOnly = titleOnly;
    n->items = std::move(items);
    n->distance = distance < 0 ? 0 : distance;
    return n;
}

MatchPtr MatchNode::andOf(std::vector<MatchPtr> must, const std::vector<MatchPtr>& mustNot) {
    auto n = std::make_shared<MatchNode>();
    n->kind = And;
    n->kids = std::move(must);
    n->positive = n->kids.size();
    n->kids.insert(n->kids.end(), mustNot.begin(), mustNot.end());
    return n;
}

MatchPtr MatchNode::orOf(std::vector<MatchPtr> any) {
    auto n = std::make_shared<MatchNode>();
    n->kind = Or;
    n->kids = std::move(any);
    return n;
}

MatchPtr MatchNode::condition(int index) {
    auto n = std::make_shared<MatchNode>();
    n->kind = Cond;
    n->cond = index;
    return n;
}

HitMatcher::HitMatcher(const std::vector<MatchPtr>& parts) {
    for (const MatchPtr& p : parts)
        if (p) parts_.push_back(intern(*p));
}

uint32_t HitMatcher::pattern(const std::string& word, bool prefix) {
    if (!prefix && word.find_first_of("*?") == std::string::npos) {
        auto r = exact_.emplace(word, patterns_);
        if (r.second) patterns_++;
        return r.first->second;
    }
    auto& list = prefix ? prefixes_ : globs_;
    for (const auto& p : list)
        if (p.first == word) return p.second;
    list.push_back({word, patterns_});
    return patterns_++;
}

HitMatcher::Node HitMatcher::intern(const MatchNode& n) {
    Node out{n.kind, n.titleOnly, {}, n.distance, {}, n.positive, n.cond};
    for (const auto& phrases : n.items) {
        std::vector<Pats> alts;
        for (const Phrase& ph : phrases) {
            if (ph.toks.empty()) continue;
            Pats pats;
            for (size_t i = 0; i < ph.toks.size(); i++)
                pats.push_back(pattern(ph.toks[i], ph.prefix && i + 1 == ph.toks.size()));
            alts.push_back(std::move(pats));
        }
        out.items.push_back(std::move(alts));
    }
    for (const MatchPtr& k : n.kids)
        if (k) out.kids.push_back(intern(*k));
    out.positive = std::min(out.positive, out.kids.size());
    return out;
}

uint32_t HitMatcher::classify(std::string_view word, std::string_view stemKey) {
    // Most words of a text are none of the query's, and the few that are
    // mostly one: those need no look-up of their class.
    pats_.clear();
    if (!exact_.empty() || !globs_.empty()) key_.assign(word.data(), word.size());
    if (!exact_.empty()) {
        auto it = exact_.find(key_);
        if (it != exact_.end()) pats_.push_back(it->second);
        if (!stemKey.empty()) {
            auto st = exact_.find(std::string(stemKey));
            if (st != exact_.end()) pats_.push_back(st->second);
        }
    }
    for (const auto& p : prefixes_)
        if (word.size() >= p.first.size() && word.compare(0, p.first.size(), p.first) == 0) pats_.push_back(p.second);
    for (const auto& g : globs_)
        if (sqlite3_strglob(g.first.c_str(), key_.c_str()) == 0) pats_.push_back(g.second);
    if (pats_.empty()) return 0;
    if (pats_.size() == 1 && pats_[0] < single_.size() && single_[pats_[0]]) return single_[pats_[0]];
    std::sort(pats_.begin(), pats_.end());
    pats_.erase(std::unique(pats_.begin(), pats_.end()), pats_.end());
    auto found = classOf_.find(pats_);
    if (found != classOf_.end()) return found->second;
    uint32_t c = uint32_t(classes_.size());
    classes_.push_back(pats_);
    if (pats_.size() == 1) {
        if (single_.size() <= pats_[0]) single_.resize(pats_[0] + 1, 0);
        single_[pats_[0]] = c;
    }
    classOf_.emplace(pats_, c);
    return c;
}

std::vector<HitMatcher::Pattern> HitMatcher::patterns() const {
    std::vector<Pattern> out;
    for (const auto& e : exact_) out.push_back({e.first, false, false});
    for (const auto& p : prefixes_) out.push_back({p.first, true, false});
    for (const auto& g : globs_) out.push_back({g.first, false, true});
    return out;
}

// classed: the positions of the words of a class, or null to look at all.
void HitMatcher::load(Column* c, const std::vector<uint32_t>* cls, const std::vector<uint32_t>* classed) {
    for (uint32_t p : c->used) c->at[p].clear();
    c->used.clear();
    c->at.resize(patterns_);
    c->cls = cls;
    size_t n = classed ? classed->size() : cls->size();
    for (size_t i = 0; i < n; i++) {
        size_t pos = classed ? (*classed)[i] : i;
        if (pos >= cls->size()) continue;
        uint32_t k = (*cls)[pos];
        if (k == 0 || k >= classes_.size()) continue;
        for (uint32_t p : classes_[k]) {
            if (c->at[p].empty()) c->used.push_back(p);
            c->at[p].push_back(uint32_t(pos));
        }
    }
}

bool HitMatcher::has(const Column& c, size_t pos, uint32_t pat) const {
    if (pos >= c.cls->size()) return false;
    uint32_t k = (*c.cls)[pos];
    if (k == 0 || k >= classes_.size()) return false;
    return std::binary_search(classes_[k].begin(), classes_[k].end(), pat);
}

// Where each of the phrases occurs, by start (ties in any order).
void HitMatcher::occurrences(const Column& c, const std::vector<Pats>& phrases, std::vector<Occ>* out) const {
    out->clear();
    for (const Pats& ph : phrases) {
        for (uint32_t s : c.at[ph[0]]) {
            size_t j = 1;
            while (j < ph.size() && has(c, size_t(s) + j, ph[j])) j++;
            if (j == ph.size()) out->push_back({s, uint32_t(ph.size())});
        }
    }
    if (phrases.size() > 1)
        std::sort(out->begin(), out->end(), [](const Occ& a, const Occ& b) { return a.start < b.start; });
}

bool HitMatcher::item(const Node& n, std::vector<uint32_t>* out) {
    std::vector<Occ> occ;
    if (n.items.empty()) return false;
    if (!n.titleOnly) {
        occurrences(text_, n.items[0], &occ);
        if (out)
            for (const Occ& o : occ)
                for (uint32_t w = 0; w < o.len; w++) out->push_back(o.start + w);
        if (!occ.empty()) return true;
    }
    occurrences(title_, n.items[0], &occ);
    return !occ.empty();
}

// A group holds where one occurrence of each item can be chosen so that,
// taken in text order, each chosen occurrence starts at most `distance`
// words after the end of the one before (overlapping ones are 0 apart).
// The words between them are "other" words whatever they are: another
// occurrence of an item that is not chosen counts as one. Occurrences are
// sorted by start (then end); a chain of chosen occurrences in that order
// covers a set of items (a mask). Of two chains with the same mask, the
// one whose last occurrence ends later can be continued wherever the other
// can, so one pass keeping the latest end per mask decides the match, and
// a second pass from the end (keeping the earliest start per mask) tells
// which occurrences lie on a chain that holds every item: those are marked.
bool HitMatcher::near(const Node& n, const Column& c, std::vector<uint32_t>* out) {
    const int64_t d = n.distance;
    const size_t k = n.items.size();
    if (k == 0 || k > kMaxNearItems) return false;
    struct Tagged {
        Occ o;
        uint32_t item;
    };
    std::vector<Tagged> all;
    std::vector<Occ> occ;
    for (size_t i = 0; i < k; i++) {
        occurrences(c, n.items[i], &occ);
        if (occ.empty()) return false;
        for (const Occ& o : occ) all.push_back({o, uint32_t(i)});
    }
    std::sort(all.begin(), all.end(), [](const Tagged& a, const Tagged& b) {
        if (a.o.start != b.o.start) return a.o.start < b.o.start;
        if (a.o.len != b.o.len) return a.o.len < b.o.len;
        return a.item < b.item;
    });
    const uint32_t masks = 1u << k, full = masks - 1;
    constexpr int64_t kNone = INT64_MIN / 4;
    // Forward: latest end of a chain of each mask so far.
    std::vector<int64_t> best(masks, kNone);
    // For the marks: the masks of the chains that end at each occurrence.
    const size_t words = (masks + 63) / 64;
    std::vector<uint64_t> ends;
    if (out) ends.assign(all.size() * words, 0);
    bool any = false;
    for (size_t j = 0; j < all.size(); j++) {
        const uint32_t bit = 1u << all[j].item;
        const int64_t start = all[j].o.start, end = start + all[j].o.len;
        uint64_t* mine = out ? &ends[j * words] : nullptr;
        // Masks without this item only, so the updates below never feed
        // this occurrence's own reads.
        for (uint32_t m = 0; m < masks; m++) {
            if (m & bit) continue;
            if (m != 0 && best[m] < start - d) continue;
            uint32_t to = m | bit;
            if (mine) mine[to >> 6] |= uint64_t(1) << (to & 63);
            if (to == full) {
                any = true;
                if (!out) return true;
            }
        }
        for (uint32_t m = 0; m < masks; m++) {
            if (m & bit) continue;
            if (m != 0 && best[m] < start - d) continue;
            best[m | bit] = std::max(best[m | bit], end);
        }
    }
    if (!any || !out) return any;
    // Backward: earliest start of a chain of each mask among the
    // occurrences after this one.
    std::vector<int64_t> first(masks, INT64_MAX / 4);
    std::vector<uint64_t> starts(words);
    for (size_t j = all.size(); j-- > 0;) {
        const uint32_t bit = 1u << all[j].item;
        const int64_t start = all[j].o.start, end = start + all[j].o.len;
        std::fill(starts.begin(), starts.end(), 0);
        for (uint32_t m = 0; m < masks; m++) {
            if (m & bit) continue;
            if (m != 0 && first[m] > end + d) continue;
            uint32_t to = m | bit;
            starts[to >> 6] |= uint64_t(1) << (to & 63);
        }
        // On a full chain: a chain of mask a ends here and one of mask b
        // starts here, sharing only this occurrence.
        const uint64_t* mine = &ends[j * words];
        bool on = false;
        for (uint32_t a = 0; a < masks && !on; a++) {
            if (!((mine[a >> 6] >> (a & 63)) & 1)) continue;
            uint32_t b = (full ^ a) | bit;
            on = (starts[b >> 6] >> (b & 63)) & 1;
        }
        if (on)
            for (uint32_t w = 0; w < all[j].o.len; w++) out->push_back(all[j].o.start + w);
        for (uint32_t m = 0; m < masks; m++) {
            if (m & bit) continue;
            if (m != 0 && first[m] > end + d) continue;
            first[m | bit] = std::min(first[m | bit], start);
        }
    }
    return true;
}

bool HitMatcher::eval(const Node& n, std::vector<uint32_t>* out) {
    switch (n.kind) {
        case MatchNode::Item:
            return item(n, out);
        case MatchNode::Near:
            if (!n.titleOnly && near(n, text_, out)) return true;
            return near(n, title_, nullptr);
        case MatchNode::And: {
            size_t mark = out ? out->size() : 0;
            bool ok = true;
            for (size_t i = 0; i < n.kids.size() && ok; i++)
                ok = i < n.positive ? eval(n.kids[i], out) : !eval(n.kids[i], nullptr);
            if (!ok && out) out->resize(mark);
            return ok;
        }
        case MatchNode::Cond:
            return conds_ && n.cond >= 0 && size_t(n.cond) < conds_->size() && (*conds_)[size_t(n.cond)];
        case MatchNode::Or: {
            bool any = false;
            for (const Node& k : n.kids) {
                any = eval(k, out) || any;
                if (any && !out) break;
            }
            return any;
        }
    }
    return false;
}

void HitMatcher::marks(const std::vector<uint32_t>& text, const std::vector<uint32_t>& textClassed,
                       const std::vector<uint32_t>& title, std::vector<uint32_t>* out,
                       const std::vector<char>* conds) {
    out->clear();
    conds_ = conds;
    load(&text_, &text, &textClassed);
    load(&title_, &title, nullptr);
    for (const Node& p : parts_) eval(p, out);
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

bool HitMatcher::test(const std::vector<uint32_t>& text, const std::vector<uint32_t>& textClassed,
                      const std::vector<uint32_t>& title, const std::vector<char>* conds) {
    conds_ = conds;
    load(&text_, &text, &textClassed);
    load(&title_, &title, nullptr);
    for (const Node& p : parts_)
        if (eval(p, nullptr)) return true;
    return false;
}

}  // namespace ft
