// drusk dbs, tree, help-text, version: what the login told the client (the
// databases of the user's directory trees, the trees themselves drawn as
// trees, the data version and the capability flags) and the server's help
// text (message 601, answered by 602).
#include <string>
#include <vector>

#include "YmCliCommands.h"
#include "YmCliSession.h"
#include "YmMsgTypes.h"

namespace {

// Commands without options: anything after the name is a mistake.
bool noArgs(int argc, char** argv, void (*usage)(FILE*)) {
    if (argc <= 1) return true;
    fprintf(stderr, "drusk: %s takes no arguments\n", argv[0]);
    usage(stderr);
    return false;
}

}  // namespace

void ymCliDbsUsage(FILE* out) {
    fprintf(out,
            "usage: drusk [global options] dbs\n"
            "Lists the databases of the directory trees the login returned, one a line:\n"
            "the ones a search without -d searches.\n");
}

int ymCliDbs(YmCliSession& session, int argc, char** argv) {
    if (!noArgs(argc, argv, ymCliDbsUsage)) return YM_CLI_USAGE;
    std::vector<std::string> dbs = session.treeDatabases();
    if (dbs.empty()) {
        fprintf(stderr, "drusk: dbs: the login named no database\n");
        return YM_CLI_FAILED;
    }
    for (const std::string& d : dbs) printf("%s\n", d.c_str());
    return YM_CLI_OK;
}

void ymCliTreeUsage(FILE* out) {
    fprintf(out,
            "usage: drusk [global options] tree\n"
            "Draws the directory trees the login returned, each node with its\n"
            "database in brackets.\n");
}

int ymCliTree(YmCliSession& session, int argc, char** argv) {
    if (!noArgs(argc, argv, ymCliTreeUsage)) return YM_CLI_USAGE;
    std::vector<std::string> trees = session.trees();
    bool any = false;
    for (const std::string& t : trees) {
        std::vector<YmClientTreeNode> nodes = ymClientTreeNodes(t);
        // Whether each node is the last of its siblings: no later node of
        // its level before one of a lower level.
        std::vector<bool> last(nodes.size(), true);
        for (size_t i = 0; i < nodes.size(); i++)
            for (size_t j = i + 1; j < nodes.size() && nodes[j].level >= nodes[i].level; j++)
                if (nodes[j].level == nodes[i].level) {
                    last[i] = false;
                    break;
                }
        // For each level above the node, whether a line goes on down.
        std::vector<bool> open;
        int base = nodes.empty() ? 0 : nodes[0].level;
        for (size_t i = 0; i < nodes.size(); i++) {
            int depth = nodes[i].level - base;
            if (depth < 0) depth = 0;
            std::string prefix;
            for (int d = 1; d < depth; d++)
                prefix += d < int(open.size()) && open[size_t(d)] ? "|   " : "    ";
            if (depth > 0) prefix += last[i] ? "`-- " : "|-- ";
            open.resize(size_t(depth) + 1);
            open[size_t(depth)] = !last[i];
            printf("%s%s%s\n", prefix.c_str(), nodes[i].name.c_str(),
                   nodes[i].db.empty() ? "" : (" [" + nodes[i].db + "]").c_str());
            any = true;
        }
    }
    if (!any) {
        fprintf(stderr, "drusk: tree: the login returned no directory tree\n");
        return YM_CLI_FAILED;
    }
    return YM_CLI_OK;
}

void ymCliHelpTextUsage(FILE* out) {
    fprintf(out,
            "usage: drusk [global options] help-text\n"
            "Prints the knowledge base's help text (the server's druskhelp files).\n");
}

int ymCliHelpText(YmCliSession& session, int argc, char** argv) {
    if (!noArgs(argc, argv, ymCliHelpTextUsage)) return YM_CLI_USAGE;
    YmCliAnswer ans;
    std::string why;
    if (!session.request(YmMsgType::HelpReq, 0, "", &ans, &why)) {
        fprintf(stderr, "drusk: %s\n", why.c_str());
        return YM_CLI_NOCONN;
    }
    if (ans.type != YmMsgType::HelpText) {
        fprintf(stderr, "drusk: the server answered the help request with message type %d\n",
                ans.type);
        return YM_CLI_NOCONN;
    }
    std::string text(ans.payload.c_str());  // up to its NUL
    if (text.empty()) {
        fprintf(stderr, "drusk: help-text: the knowledge base has no help text\n");
        return YM_CLI_FAILED;
    }
    fputs(text.c_str(), stdout);
    if (text.back() != '\n') putchar('\n');
    return YM_CLI_OK;
}

void ymCliVersionUsage(FILE* out) {
    fprintf(out,
            "usage: drusk [global options] version\n"
            "Prints the client's version, the data version the login returned and\n"
            "the user's capability flags.\n");
}

int ymCliVersion(YmCliSession& session, int argc, char** argv) {
    if (!noArgs(argc, argv, ymCliVersionUsage)) return YM_CLI_USAGE;
    printf("drusk %s\n", YM_CLI_VERSION);
    std::string v = session.dataVersion();
    while (!v.empty() && v.back() == ' ') v.pop_back();
    printf("data version: %s\n", v.empty() ? "(none)" : v.c_str());
    // Flags 0 to 6 as the admin files set them; the server does not act on
    // them, and neither does this client.
    printf("capability flags: ");
    const YmBool* caps = session.caps();
    for (int i = 0; i < 7; i++) putchar(caps[i] ? '1' : '0');
    printf("\n");
    return YM_CLI_OK;
}
