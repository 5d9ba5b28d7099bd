// Fuzz target: the engine's query text reader and compiler. The input is a
// query text as the server hands it to the engine; a query that reads is
// compiled as a search does it, once collecting its wildcard patterns and
// once with every pattern standing for a few words, with and without a
// thesaurus. The input is also read as a thesaurus file.
#include <cstdint>
#include <string>
#include <vector>

#include "FtCompile.h"
#include "FtQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    static const ft::Thesaurus thes = ft::parseThesaurus("apple, pie, apple pie\nbanana, bread\n");
    ft::parseThesaurus(text);

    ft::QOptions opts;
    int err = 0;
    std::string why;
    std::unique_ptr<ft::QNode> root = ft::parseQuery(text.c_str(), &opts, &err, &why);
    if (!root) return 0;
    ft::Expander collect = [](const std::string&) -> const std::vector<std::string>* { return nullptr; };
    static const std::vector<std::string> words = {"apple", "apples", "applesauce"};
    ft::Expander expand = [](const std::string&) -> const std::vector<std::string>* { return &words; };
    ft::Plan plan;
    ft::compilePlan(*root, opts, nullptr, collect, &plan, &why);
    ft::Plan plan2;
    ft::compilePlan(*root, opts, &thes, expand, &plan2, &why);
    return 0;
}
