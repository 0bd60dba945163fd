/*
 * Maps the exception being handled to a number and description, and shows it before ending the
 * process.
 */
#include "startup/UnexpectedFailure.h"

#include <exception>
#include <new>

#include "mysql/Recordset.h"
#include "mysql/cMySQL.h"
#include "startup/modMain.h"

namespace loftwing {

platform::RoutineFailure CurrentFailure() {
  try {
    // Rethrowing the active exception lets the catch clauses sort it by type, most specific first.
    throw;
  } catch (const MySqlError& error) {
    return {static_cast<int>(error.number), error.description};
  } catch (const RecordsetError& error) {
    return {static_cast<int>(error.number()), error.description()};
  } catch (const platform::RoutineFailure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    return platform::kOutOfMemory;
  } catch (const std::exception& error) {
    // Standard exceptions keep their what() text, read in the local 8-bit encoding, under number
    // 51.
    return {51, QString::fromLocal8Bit(error.what())};
  } catch (...) {
    return {51, QStringLiteral("Internal error")};
  }
}

void EndAfterUnexpectedFailure(const QString& procedure, const QString& owner, const QString& ownerKind) {
  platform::ShowRoutineError(CurrentFailure(), procedure, owner, ownerKind);
  EndProgram();
}

}  // namespace loftwing
