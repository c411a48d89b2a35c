#pragma once

#include "TarvelAppServiceExport.h"

#include "appserver/Database.h"
#include "appserver/Service.h"

#include <string>

namespace tarvel::appserver {

// Rows the demo data always holds (fixed seed), for tests and for trying the module out.
namespace demo {

constexpr const char *kUser = "DEMO";
constexpr const char *kUserType = "A";
constexpr int kCompanies[] = {1, 2, 3};
constexpr int kCompany = 1;
constexpr const char *kCompanyName = "Colegio Nuestra Señora del Rosario";
constexpr const char *kCompanyNit = "890.123.456-1";
constexpr const char *kCompanyInitials = "CNSR";

// In company 1: an employee with two contracts; the first has category kCategory, the second
// is a relation without category.
constexpr double kEmployeeWithContracts = 79845123;
constexpr const char *kEmployeeGivenNames = "José Antonio";
constexpr const char *kEmployeeSurnames = "Peña Núñez";
constexpr const char *kEmployeeInternalCode = "I0001";
constexpr const char *kFirstContract = "C-000001";
constexpr const char *kSecondContract = "C-000002";
constexpr int kCategory = 3; // exists in company 1

constexpr double kEmployeeWithoutContracts = 52301877;
// A name with characters that only Windows-1252 has among the single-byte code pages.
constexpr double kEmployeeWithCp1252Name = 41222333;
constexpr const char *kCp1252GivenNames = "María “Chelo”";
constexpr const char *kCp1252Surnames = "Œrsted Ibáñez";
// A contract whose employee is missing from BI_EMPLE.
constexpr double kContractWithoutEmployee = 55555555;
constexpr const char *kOrphanContract = "C-900001";

constexpr int kMissingCategory = 7; // not in company 1 (company 2 has it)
constexpr double kMissingEmployee = 99;

constexpr int kEmployeesPerCompany[] = {200, 100, 50};

} // namespace demo

// Adds the demo companies, employees, contracts, categories and relations, and the user DEMO
// with access to every demo company. Does nothing when the companies are there already.
// DEMO's password comes from `password`, or without one from TARVEL_DEMO_PASSWORD or
// TARVEL_PASSWORD; with none of them it throws before adding anything. Nothing prints it.
// Runs inside the caller's transaction. Returns false when nothing was added.
TARVEL_APPSERVICE_EXPORT bool insertDemoData(Connection &db, const PasswordSource &password = {});

} // namespace tarvel::appserver
