#pragma once
// The small aircraft database of tests/fixtures/dbase.xml, encrypted and read as the program
// reads its data file.
namespace hmor::test {

// Loads the fixture database into the aircraft database, once per test program.
void loadTestDbase();

}  // namespace hmor::test
