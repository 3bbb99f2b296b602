// quillon-scenario [FILE]: plays a scenario (standard input without FILE).
#include <fstream>
#include <iostream>

#include "ScenarioRunner.h"

// The exit code is the run's Status: 0 for a full play, 3 for Unanswered, and 2 for a bad line,
// too many arguments or an unreadable file.
int main(int argc, char** argv) {
    quillon::scenario::ScenarioRunner runner(std::cout);
    if (argc > 2) {
        std::cerr << "usage: quillon-scenario [FILE]\n";
        return 2;
    }
    if (argc == 2) {
        std::ifstream in(argv[1]);
        if (!in) {
            std::cerr << "quillon-scenario: cannot open " << argv[1] << "\n";
            return 2;
        }
        return runner.run(in);
    }
    return runner.run(std::cin);
}
