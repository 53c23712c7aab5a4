// What the POSIX tests need to act as another user than root: the user
// nobody, a child process run as that user, and the test's own directories
// opened to it. Linked only into the tests (posix/test_host.cc).
#ifndef KESTRAVO_PLATFORM_POSIX_OTHER_USER_H
#define KESTRAVO_PLATFORM_POSIX_OTHER_USER_H

#include <pwd.h>

#include <functional>
#include <string>

// The user nobody; null (the test skips) when not root or there is none.
const struct passwd* other_user();
#define SKIP_WITHOUT_OTHER_USER() \
  if (!other_user()) GTEST_SKIP() << "needs root, to be the user nobody, and that user"

// Runs what in a child process as the user nobody, root kept as the saved
// user (so that what may act as root again for a moment), for at most 20
// seconds; gives what returned (0 to 99), or -1 when the child did not get
// there or did not end by returning.
int as_other_user(const std::function<int()>& what);

// True when the other user can enter and list `directory`; false, with the
// reason, when a directory above it is closed to that user (a test that
// would open its own directories below it then skips).
bool other_user_reaches(const std::string& directory, std::string* reason);

// Opens the test's own directories, from `directory` up to `own_root`, for
// the other user to enter and list; those above `own_root` stay as they
// are. False, with the reason, when the user still cannot reach
// `directory`.
bool open_to_other_user(const std::string& directory, const std::string& own_root, std::string* reason);

#endif
