#pragma once
// How a test starts one of the built tools: the tool itself, or, in a cross build tested under an
// emulator (CMAKE_CROSSCOMPILING_EMULATOR), the emulator running the tool.

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> toolCommand(const std::string& tool)
{
    std::vector<std::string> words;
#ifdef VORNAK_EMULATOR
    std::istringstream emulator(VORNAK_EMULATOR);
    for (std::string word; emulator >> word;)
        words.push_back(word);
#endif
    words.push_back(tool);
    return words;
}
