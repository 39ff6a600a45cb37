/*
 * Checks that every exception kind is thrown with its kind word and five-part message, and that it
 * can be caught as ExceptionBase, as its standard type and as std::exception. It also checks the
 * four-part message that results when the detail is empty, the hexadecimal result-code text, the
 * fixed text of the bad_alloc specialization, and that a copy keeps its message.
 */
#include <gtest/gtest.h>

#include "ObjectBase/Exception.h"

namespace VN {
namespace {

template <class T, class Standard>
void ExpectCaughtAs(const std::string &expected) {
  // One throw site shared by every catch below, so each check sees the same five-part message.
  auto raise = [] { ThrowException<T>("detail", "VN::Where::What", "Folder\\File", 12); };
  EXPECT_THROW(raise(), ExceptionBase);
  EXPECT_THROW(raise(), Standard);
  EXPECT_THROW(raise(), std::exception);
  try {
    raise();
  } catch (const ExceptionBase &e) {
    EXPECT_EQ(e.What(), expected);
    // What gets the same text by cross casting to std::exception.
    EXPECT_STREQ(e.What(), dynamic_cast<const std::exception &>(e).what());
  }
}

TEST(Exception, EveryKindHasItsWordAndItsStandardBases) {
  ExpectCaughtAs<std::logic_error, std::logic_error>("Logic Error : detail : VN::Where::What : Folder\\File : Line 12");
  ExpectCaughtAs<std::runtime_error, std::runtime_error>(
      "Runtime Error : detail : VN::Where::What : Folder\\File : Line 12");
  // std::out_of_range derives from std::logic_error, so a logic_error handler catches it too.
  ExpectCaughtAs<std::out_of_range, std::logic_error>(
      "Out of Range : detail : VN::Where::What : Folder\\File : Line 12");
  ExpectCaughtAs<std::out_of_range, std::out_of_range>(
      "Out of Range : detail : VN::Where::What : Folder\\File : Line 12");
  ExpectCaughtAs<std::domain_error, std::domain_error>(
      "Domain Error : detail : VN::Where::What : Folder\\File : Line 12");
  ExpectCaughtAs<std::invalid_argument, std::invalid_argument>(
      "Invalid Argument : detail : VN::Where::What : Folder\\File : Line 12");
  ExpectCaughtAs<FailedResultException, FailedResultException>(
      "Failed Result : detail : VN::Where::What : Folder\\File : Line 12");
}

TEST(Exception, MessageWithoutDetailHasFourParts) {
  EXPECT_EQ(ExceptionMessage("Runtime Error", "", "VN::LRefCountedObject::SetUnshareable",
                             "ObjectBase\\RefCountedObject", 31),
            "Runtime Error : VN::LRefCountedObject::SetUnshareable : ObjectBase\\RefCountedObject : Line 31");
}

TEST(Exception, FailedResultCarriesTheCodeText) {
  EXPECT_EQ(ResultCodeText(1), "VNRESULT = 1");
  // %X on the unsigned code gives upper case with no prefix and no padding: E_FAIL prints as
  // 80004005 and 1 prints as 1.
  EXPECT_EQ(ResultCodeText(E_FAIL), "VNRESULT = 80004005");
  try {
    ThrowFailedResult(E_FAIL, "VN::Client::Call", "Client\\Call", 7);
    FAIL();
  } catch (const Exception<FailedResultException> &e) {
    // ThrowFailedResult puts the code text in the detail slot.
    EXPECT_STREQ(e.what(), "Failed Result : VNRESULT = 80004005 : VN::Client::Call : Client\\Call : Line 7");
  }
}

TEST(Exception, BadAllocKeepsTheStandardText) {
  try {
    throw Exception<std::bad_alloc>();
  } catch (const ExceptionBase &e) {
    EXPECT_STREQ(e.What(), "bad allocation");
  }
}

TEST(Exception, CopyKeepsTheMessage) {
  // Built directly, not through ThrowException, so the message is just the given text.
  Exception<std::logic_error> original("text");
  Exception<std::logic_error> copy(original);
  EXPECT_STREQ(copy.What(), "text");
}

}  // namespace
}  // namespace VN
