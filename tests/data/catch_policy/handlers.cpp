// Catch handlers for the catch-policy check: each line marked "fault" must be
// reported, and no other. This file is read as text, never compiled.
#include <stdexcept>

void handlers() {
    try { work(); } catch (const std::exception&) {} // fault: empty
    try {
        work();
    } catch (const std::exception&) { // fault: a comment is not handling
        // nothing to do
    }
    try {
        work();
    } catch (...) { // fault: swallowed without a word
        failed = true;
    }
    try {
        work();
    } catch (...) { // boundary: nothing leaves the worker thread
        failed = true;
    }
    try {
        work();
    } // boundary: the event loop goes on
    catch (...) {
        failed = true;
    }
    try {
        work();
    } catch (...) {
        log_caught("tag", "the work failed");
    }
    try {
        work();
    } catch (...) {
        undo();
        throw;
    }
    try {
        work();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    const char* text = "catch (...) {}";
    const char* raw = R"x(catch (...) { })x";
    // catch (...) {}
    /* catch (const std::exception&) {} */
}

void function_level() try {
    work();
} catch (...) { // fault: a function-try-block swallows the same way
    failed = true;
}
