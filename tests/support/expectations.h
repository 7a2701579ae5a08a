// A gauge's expectations.txt, in its folder: what the shared checks expect of its module,
// one "key value" a line (a key repeated for each value; # starts a comment line). The
// checks find the folders under --path gauges=SOURCE_ROOT.
#pragma once

#include <doctest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_modules.h"

using GaugeExpectations = std::map<std::string, std::vector<std::string>>;

// The gauge's expectations, by key; fails the test (REQUIRE) where the folder has none,
// so that a module is never passed by for want of them.
inline GaugeExpectations gauge_expectations(const std::string& folder) {
    const char* root = path_named("gauges");
    REQUIRE_MESSAGE(root, "no --path gauges=SOURCE_ROOT on the command line");
    const std::string path = std::string(root) + "/" + folder + "/expectations.txt";
    std::ifstream in(path);
    REQUIRE_MESSAGE(in, "module ", folder, " has no expectations: cannot read ", path);
    GaugeExpectations expected;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find(' ');
        expected[line.substr(0, space)].push_back(space == std::string::npos ? "" : line.substr(space + 1));
    }
    return expected;
}

// The one value of a key the gauge must give once.
inline std::string expected_once(const GaugeExpectations& expected, const std::string& folder, const char* key) {
    const auto found = expected.find(key);
    REQUIRE_MESSAGE((found != expected.end() && found->second.size() == 1), folder,
                    "/expectations.txt must give \"", std::string(key), "\" once");
    return found->second[0];
}
