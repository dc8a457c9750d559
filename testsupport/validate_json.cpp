/*
 * Runs the checker program named by KIT_VALIDATE_JSON with the test's text on standard input and
 * turns its exit status into a SchemaCheck. The check counts as not run when the configured
 * checker path is empty or the checker answers 77.
 */
#include "validate_json.h"

#include <vector>

#include "run_program.h"

namespace testsupport {

namespace {

// The checker's status when Python's jsonschema module is missing outside CI.
constexpr int kCheckerUnavailable = 77;

} // namespace

SchemaCheck checkJsonSchema(const std::string& schema, const std::string& text, bool lines) {
    SchemaCheck check;
    const std::string checker = KIT_VALIDATE_JSON;
    if (checker.empty()) {
        return check;
    }
    std::vector<std::string> args;
    if (lines) {
        args.push_back("--lines");
    }
    args.push_back(schema);
    args.push_back("-");
    const RunResult result = runProgram(checker, args, text, 60000);
    if (result.exitCode == kCheckerUnavailable) {
        return check;
    }
    check.ran = true;
    if (result.exitCode != 0) {
        // Even with nothing on standard error, faults is never left empty on a failure, e.g.
        // "validate-json ended with status 2", so the document cannot read as valid.
        check.faults = result.err.empty() ? "validate-json ended with status " +
                                                std::to_string(result.exitCode)
                                          : result.err;
    }
    return check;
}

} // namespace testsupport
