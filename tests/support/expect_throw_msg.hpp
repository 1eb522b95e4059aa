#pragma once
// EXPECT_THROW_MSG(statement, exception_type, message): the statement must throw
// exception_type (or a type derived from it) whose what() is exactly `message`.
// A failure says which of the three went wrong: nothing was thrown, something
// else was thrown (its type and what() are shown), or the message differs (both
// messages are shown, quoted, so that a stray space or line break is visible).
// Like EXPECT_THROW it is non-fatal and takes further text for the failure:
//
//     EXPECT_THROW_MSG(parse_check_date(c.text), std::invalid_argument, c.message) << c.name;
//
// The statement runs inside a lambda that captures by reference, so it cannot
// `return` from the test. An exception of another type is reported rather than
// let through, so code after the check (restoring a global, say) still runs.

#include <exception>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#endif

namespace kestrova::testing::detail {

// The readable name of a thrown exception's dynamic type where the compiler's
// runtime can tell it, else the raw type_info name.
inline std::string type_name(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status == 0 && readable) return readable.get();
#endif
    return type.name();
}

template <typename Exception, typename Statement>
::testing::AssertionResult throws_with_message(Statement&& statement, const char* statement_text,
                                               const char* type_text, const std::string& expected) {
    try {
        statement();
    } catch (const Exception& e) {
        if (expected == e.what()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << statement_text << " throws " << type_text << " with another message.\n"
               << "  Expected message: " << ::testing::PrintToString(expected) << "\n"
               << "    Actual message: " << ::testing::PrintToString(std::string(e.what()));
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure()
               << "Expected: " << statement_text << " throws " << type_text << " with message "
               << ::testing::PrintToString(expected) << ".\n  Actual: it throws "
               << type_name(typeid(e)) << " with message "
               << ::testing::PrintToString(std::string(e.what())) << ".";
    } catch (...) {
        return ::testing::AssertionFailure()
               << "Expected: " << statement_text << " throws " << type_text << " with message "
               << ::testing::PrintToString(expected)
               << ".\n  Actual: it throws something that is no std::exception.";
    }
    return ::testing::AssertionFailure()
           << "Expected: " << statement_text << " throws " << type_text << " with message "
           << ::testing::PrintToString(expected) << ".\n  Actual: it throws nothing.";
}

}  // namespace kestrova::testing::detail

// The switch makes the macro one statement of its own, so that a caller's
// `if (...) EXPECT_THROW_MSG(...); else ...` draws no ambiguous-else warning
// (the same guard GoogleTest's own macros use). The failure is raised the way
// GoogleTest's own checks raise theirs, so that text streamed after the macro
// starts on a line of its own.
#define EXPECT_THROW_MSG(statement, exception_type, expected_message)             \
    switch (0)                                                                    \
    case 0:                                                                       \
    default:                                                                      \
        if (const ::testing::AssertionResult kestrova_throw_msg_result =          \
                ::kestrova::testing::detail::throws_with_message<exception_type>( \
                    [&]() -> void { statement; }, #statement, #exception_type,    \
                    (expected_message)))                                          \
            ;                                                                     \
        else                                                                      \
            GTEST_NONFATAL_FAILURE_(kestrova_throw_msg_result.message())
