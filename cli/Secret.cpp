#include "cli/Secret.h"

#include <cstring>

namespace {

// The password is between the first ':' of the user part and the last '@'
// before the options: it may itself hold an unencoded '/' or '@', as the
// journal's own reading of the URL allows.
void Hide(char* url) {
    char* const rest = std::strstr(url, "://");
    if (!rest)
        return;
    char* const user = rest + 3;
    char* const options = std::strchr(user, '?');
    char* at = nullptr;
    for (char* c = user; *c && c != options; ++c)
        if (*c == '@')
            at = c;
    if (!at)
        return;
    char* const colon = static_cast<char*>(std::memchr(user, ':', at - user));
    if (!colon)
        return;
    std::memset(colon + 1, 'x', at - colon - 1);
}

} // namespace

void HideJournalPassword(int argc, char** argv) {
    constexpr char kOption[] = "--journal-url";
    constexpr std::size_t kLength = sizeof kOption - 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return;
        if (std::strcmp(argv[i], kOption) == 0 && i + 1 < argc)
            Hide(argv[++i]);
        else if (std::strncmp(argv[i], kOption, kLength) == 0 && argv[i][kLength] == '=')
            Hide(argv[i] + kLength + 1);
    }
}
