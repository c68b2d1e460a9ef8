/*
 * Builds one scenario world from the five EGLL sample files on the first call and hands every
 * later caller the same const object, so tests share a single load and cannot alter it.
 */
#include "tests/tools/sample_world_fixture.h"

#include "tests/support/test_env.h"

namespace hmor::test {

const tools::ScenarioWorld& sampleWorld() {
    static const tools::ScenarioWorld world({sourcePath("tools/sample_world/EGLL_layout.xml"),
                                             sourcePath("tools/sample_world/EGLL.xml"),
                                             sourcePath("tools/sample_world/dbase.xml"),
                                             sourcePath("tools/sample_world/routes.txt"),
                                             sourcePath("tools/sample_world/airports.xml")});
    return world;
}

}  // namespace hmor::test
