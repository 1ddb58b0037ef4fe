"""The registry of macro-registered tests as users see it: a name registered
twice stops the executable before anything runs, naming both places
(fixture_registry_duplicate)."""

import harness
from harness import run


class DuplicateNames(harness.unittest.TestCase):
    def test_both_registrations_are_named(self):
        r = run("fixture_registry_duplicate")
        self.assertEqual(r.status, 101, r)
        self.assertEqual(r.stdout, b"")
        self.assertEqual(
            r.stderr,
            b"error: the test name 'registry_duplicate::twice' is registered twice: at %s and at %s\n"
            % (harness.fixture_position("registry_duplicate.cpp", b"twice) {}"),
               harness.fixture_position("registry_duplicate.cpp", b"  constexpr std::source_location")))


if __name__ == "__main__":
    harness.main()
