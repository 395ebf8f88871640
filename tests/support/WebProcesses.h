#pragma once
// Finds the web engine's page processes of a process.

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace morvix::testing {

/// The web engine's page processes whose parent is `parent` and that have not ended.
inline std::vector<int> webProcessesOf(int parent)
{
    std::vector<int> found;
    DIR* processes = ::opendir("/proc");
    while (dirent* entry = processes ? ::readdir(processes) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line) || line.find("(WebKitWebProces)") == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        int owner = 0;
        fields >> state >> owner;
        if (owner == parent && state != 'Z')
            found.push_back(std::atoi(entry->d_name));
    }
    if (processes)
        ::closedir(processes);
    return found;
}

} // namespace morvix::testing
