// The graphics layer's records, for the tests that bring the layer up and down.
#pragma once

// The device, layer, drawing, ring and registry records as the program finds them, so
// that every test starts from a fresh layer. The layer must be shut down first.
void test_ResetGhwState();
