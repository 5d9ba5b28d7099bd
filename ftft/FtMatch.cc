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
    Node out{n.kind, n.titleOnly, {}, n.distance, {}, n.positive};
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

// The occurrences of all items in text order fall into runs: an
// occurrence joins the run before it when at most `distance` words lie
// between the furthest end so far and its start. Words inside the run are
// occurrences, so a run that holds every item is a match, and its
// occurrences are the ones to mark.
bool HitMatcher::near(const Node& n, const Column& c, std::vector<uint32_t>* out) {
    const int64_t d = n.distance;
    const size_t k = n.items.size();
    struct Tagged {
        Occ o;
        size_t item;
    };
    std::vector<Tagged> all;
    std::vector<Occ> occ;
    for (size_t i = 0; i < k; i++) {
        occurrences(c, n.items[i], &occ);
        if (occ.empty()) return false;
        for (const Occ& o : occ) all.push_back({o, i});
    }
    std::stable_sort(all.begin(), all.end(), [](const Tagged& a, const Tagged& b) { return a.o.start < b.o.start; });
    std::vector<size_t> runOf(k, SIZE_MAX);  // the run that last held each item, by its first index
    bool any = false;
    size_t first = 0, held = 0;
    int64_t reach = 0;
    for (size_t j = 0; j <= all.size(); j++) {
        if (j == all.size() || (j > first && int64_t(all[j].o.start) > reach + d)) {
            if (held == k) {
                any = true;
                if (!out) return true;
                for (size_t m = first; m < j; m++)
                    for (uint32_t w = 0; w < all[m].o.len; w++) out->push_back(all[m].o.start + w);
            }
            if (j == all.size()) break;
            first = j;
            held = 0;
            reach = 0;
        }
        reach = std::max(reach, int64_t(all[j].o.start) + all[j].o.len);
        if (runOf[all[j].item] != first) {
            runOf[all[j].item] = first;
            held++;
        }
    }
    return any;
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
                       const std::vector<uint32_t>& title, std::vector<uint32_t>* out) {
    out->clear();
    load(&text_, &text, &textClassed);
    load(&title_, &title, nullptr);
    for (const Node& p : parts_) eval(p, out);
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}

bool HitMatcher::test(const std::vector<uint32_t>& text, const std::vector<uint32_t>& textClassed,
                      const std::vector<uint32_t>& title) {
    load(&text_, &text, &textClassed);
    load(&title_, &title, nullptr);
    for (const Node& p : parts_)
        if (eval(p, nullptr)) return true;
    return false;
}

}  // namespace ft
