#pragma once

// Ending a program from anywhere in it, also before its event loop runs: a quit asked during
// start-up is remembered and honoured as soon as the loop starts. The suite's application
// object (platform/app/app.h) runs its loop through runEventLoop().
namespace app {

// Ends the program: now when the event loop runs, else as soon as it starts.
void terminate(int exitCode = 0);
bool terminated();
// The exit code terminate() was given.
int terminationExitCode();

// Runs the event loop and returns its exit code; when terminate() came first, returns at once.
int runEventLoop();

} // namespace app
