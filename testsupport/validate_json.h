// Checks a JSON document that a test produced against the kit's published schema of its kind
// (schemas/<name>.schema.json), through tests/validate-json, so that a shape drifting from its
// schema fails the test that printed it.
#pragma once

#include <string>

namespace testsupport {

struct SchemaCheck {
    // False where no check could run: the Windows test build (no Python under Wine; the programs'
    // output there is compared byte for byte with Linux's), or a machine without Python's
    // jsonschema outside CI (in CI the checker fails instead).
    bool ran = false;
    std::string faults; // empty when the document is valid
};

// `schema` names a schema in schemas/ without its ending ("drvlens-report"). With `lines`, `text`
// is JSON Lines: one document per line, each line ended.
SchemaCheck checkJsonSchema(const std::string& schema, const std::string& text,
                            bool lines = false);

} // namespace testsupport
