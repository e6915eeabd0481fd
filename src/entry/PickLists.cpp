/*
 * Keeps the fixed entries of the form's pick lists and hands each one out by list id. Each list is
 * a function-local static: it is built on the first call and lives until the program ends, so
 * pickListEntries can return a reference that callers may keep. Completion in mdlMain scans a list
 * in this order and takes the first entry that begins with the typed text. Moving an entry
 * therefore changes what a keystroke completes to, as well as what a stored position means.
 */
#include "entry/PickLists.h"

namespace {

// clang-format off

// Entries exactly as the trainee sees them, spelling mistakes included: stored records refer to
// them by position (race, status, organisation type, jurisdiction) or by code (position), so
// nothing here may be reordered, corrected or removed. Built on first use, so that other static
// tables may ask for them.

const QStringList &raceEntries()
{
    // Index 0 holds the no-answer entry, as in the status, organisation type and jurisdiction
    // lists. Completion goes in this order: "N" gives "No Response", "B" gives "Black, not of
    // Hispanic origin", and "W" gives the entry at index 4.
    static const QStringList entries = {
        QStringLiteral("No Response"), QStringLiteral("American Indian, Alaskan Native"),
        QStringLiteral("Asian, Pacific Islander"), QStringLiteral("Black, not of Hispanic origin"),
        QStringLiteral("White, not of Hispanic origin"), QStringLiteral("Hispanic"),
    };
    // The reference is to the static, so it stays valid for the whole run. C++ builds the static
    // only once, even when two threads make the first call at the same time.
    return entries;
}

// Two entries share the prefix "Paid ". Typing "P" completes to "Paid Full-Time", the earlier one,
// and "Paid Part-Time" is offered only once the text reads "Paid P".
const QStringList &statEntries()
{
    static const QStringList entries = {
        QStringLiteral("No Response"), QStringLiteral("Paid Full-Time"), QStringLiteral("Paid Part-Time"),
        QStringLiteral("Volunteer"), QStringLiteral("Disaster Reservist"),
    };
    return entries;
}

// Each first letter here leads to one entry. "A" completes to "All Paid", "V" to "Volunteer/Call",
// "C" to "Combination" and "D" to "Disaster Reservist".
const QStringList &tyOrgEntries()
{
    static const QStringList entries = {
        QStringLiteral("No Response"), QStringLiteral("All Paid"), QStringLiteral("Volunteer/Call"),
        QStringLiteral("Combination"), QStringLiteral("Disaster Reservist"),
    };
    return entries;
}

// Ten entries, at indices 0 to 9. Where entries share a first letter, the earlier one wins. "F"
// gives "Federal/Military" (5), and "Foreign/Other" (7) needs "Fo". "S" gives "Statewide" (1), and
// "Special District" (4) needs "Sp".
const QStringList &jurisEntries()
{
    // "N" stops at "No Response" at index 0, and "NDER/IMA" is reached only once "ND" is typed.
    static const QStringList entries = {
        QStringLiteral("No Response"), QStringLiteral("Statewide"), QStringLiteral("County Government"),
        QStringLiteral("City/Town/Villiage"), QStringLiteral("Special District"), QStringLiteral("Federal/Military"),
        QStringLiteral("Industry/Business"), QStringLiteral("Foreign/Other"), QStringLiteral("ZUZE Employee"),
        QStringLiteral("NDER/IMA"),
    };
    return entries;
}

// Home and organisation state alike: every state, DC, and the territories and military codes,
// in alphabetical order. The record keeps the code itself, so inserting codes moves no stored value.
const QStringList &stateEntries()
{
    // Every entry is a two-letter code, so the longest entry is two characters. A paste through
    // pickListInsert keeps at most two characters, and the lost-focus rule that clears a
    // one-character text removes a code left half typed. In alphabetical order "A" completes to
    // "AA" and "M" to "MA". A code typed out whole, such as "MI", is found by the whole-entry rule
    // of the state mode and left with its second letter selected.
    static const QStringList entries = {
        QStringLiteral("AA"), QStringLiteral("AE"), QStringLiteral("AK"), QStringLiteral("AL"), QStringLiteral("AP"),
        QStringLiteral("AR"), QStringLiteral("AS"), QStringLiteral("AZ"), QStringLiteral("CA"), QStringLiteral("CM"),
        QStringLiteral("CO"), QStringLiteral("CT"), QStringLiteral("DC"), QStringLiteral("DE"), QStringLiteral("FL"),
        QStringLiteral("GA"), QStringLiteral("GU"), QStringLiteral("HI"), QStringLiteral("IA"), QStringLiteral("ID"),
        QStringLiteral("IL"), QStringLiteral("IN"), QStringLiteral("KS"), QStringLiteral("KY"), QStringLiteral("LA"),
        QStringLiteral("MA"), QStringLiteral("MD"), QStringLiteral("ME"), QStringLiteral("MI"), QStringLiteral("MN"),
        QStringLiteral("MO"), QStringLiteral("MP"), QStringLiteral("MS"), QStringLiteral("MT"), QStringLiteral("NC"),
        QStringLiteral("ND"), QStringLiteral("NE"), QStringLiteral("NH"), QStringLiteral("NJ"), QStringLiteral("NM"),
        QStringLiteral("NV"), QStringLiteral("NY"), QStringLiteral("OH"), QStringLiteral("OK"), QStringLiteral("OR"),
        QStringLiteral("PA"), QStringLiteral("PP"), QStringLiteral("PR"), QStringLiteral("RI"), QStringLiteral("SC"),
        QStringLiteral("SD"), QStringLiteral("TN"), QStringLiteral("TT"), QStringLiteral("TX"), QStringLiteral("UT"),
        QStringLiteral("VA"), QStringLiteral("VI"), QStringLiteral("VT"), QStringLiteral("WA"), QStringLiteral("WI"),
        QStringLiteral("WV"), QStringLiteral("WY"),
    };
    return entries;
}

// Code and title; the record keeps the code. "000 No Response" stands last, out of code order.
const QStringList &curPosEntries()
{
    // Every entry is a three-digit code, a blank and a title, so each is at least five characters
    // long. The lost-focus rule for this list clears a trimmed text under four characters, so it
    // never clears a whole entry. Completion compares the whole string, code first: "16" completes
    // to "160 EDUC SPECIALIST", the first entry beginning with it. Some titles stand under two
    // codes (161 and 162, 510 and 561, 523 and 572), and only the code tells them apart.
    static const QStringList entries = {
        QStringLiteral("080 FEDERAL EMPLOYEE"), QStringLiteral("081 STATE EMPLOYEE"),
        QStringLiteral("083 COUNTY EMPLOYEE"), QStringLiteral("090 PRIVATE INDUSTRY"),
        QStringLiteral("101 911 OPERATOR"), QStringLiteral("102 ADMIN ASST"), QStringLiteral("103 ADMINISTRATOR"),
        QStringLiteral("104 ANALYST"), QStringLiteral("105 APPARATUS OPER"), QStringLiteral("106 ARCHITECT"),
        QStringLiteral("107 ASST ATTY GEN"), QStringLiteral("108 ASST CHAIRMAN"), QStringLiteral("109 ASST CHIEF"),
        QStringLiteral("110 ASST COMMISSIONER"), QStringLiteral("111 ASST COORDINATOR"),
        QStringLiteral("112 ASST DIRECTOR"), QStringLiteral("113 ASST FIRE MAPSHAL"),
        QStringLiteral("114 ASST MANAGER"), QStringLiteral("115 ASST PLANNER"), QStringLiteral("116 ASST POLICE CHIEF"),
        QStringLiteral("117 ASST PROFESSOR"), QStringLiteral("118 ASST SUPERINTENDENT"),
        QStringLiteral("119 ASSOC DEAN"), QStringLiteral("120 ASSOC PROFESSOR"), QStringLiteral("121 ATTORNEY"),
        QStringLiteral("122 BATTALION CHIEF"), QStringLiteral("123 BRANCH CHIEF"),
        QStringLiteral("124 BUILDING INSPECTOR"), QStringLiteral("125 BUILDING OFFICIAL"),
        QStringLiteral("126 CHAIRMAN"), QStringLiteral("127 CHEMIST"), QStringLiteral("128 CHIEF PARAMEDIC"),
        QStringLiteral("130 CITY ATTY"), QStringLiteral("131 CITY EMPLOYEE"), QStringLiteral("132 CIVIL ENGINEER"),
        QStringLiteral("133 COMMANDER"), QStringLiteral("134 COMMISSIONER"), QStringLiteral("135 COMMUNICATIONS OFC"),
        QStringLiteral("136 COMPUTER ENG"), QStringLiteral("137 CONSULTANT"), QStringLiteral("138 COORDINATOR"),
        QStringLiteral("139 CORONER"), QStringLiteral("140 COUNCIL MEMBER"), QStringLiteral("141 COUNTYATTY"),
        QStringLiteral("142 CUSTODIAN"), QStringLiteral("143 DEAN"), QStringLiteral("144 DEPUTY ADMINSTRAT"),
        QStringLiteral("145 DEPUTY CHIEF"), QStringLiteral("146 DEPUTY COMMISSIONER"),
        QStringLiteral("147 DEPUTY COORDINATOR"), QStringLiteral("148 DEPUTY DIRECTOR"),
        QStringLiteral("149 DEPUTY FIRE MARSHAL"), QStringLiteral("150 DEPUTY MANAGER"),
        QStringLiteral("151 DEPUTY MAYOR"), QStringLiteral("152 DEPUTY POLICE CHIEF"),
        QStringLiteral("153 DEPUTY SHERIFF"), QStringLiteral("154 DIRECTOR"), QStringLiteral("155 DAE"),
        QStringLiteral("156 DISTRICT CHIEF"), QStringLiteral("157 DIVISION CHIEF"),
        QStringLiteral("158 DRIVER (ENGINEER)"), QStringLiteral("159 ECONOMIST"), QStringLiteral("160 EDUC SPECIALIST"),
        QStringLiteral("161 ELECTRICAL ENGINEER"), QStringLiteral("162 ELECTRICAL ENGINEER"),
        QStringLiteral("163 EMERG MGMT SPEC"), QStringLiteral("164 EMERG MED TECH"),
        QStringLiteral("165 EMERG PREP OFC"), QStringLiteral("166 ENGINEER"), QStringLiteral("167 ENVIR ENG"),
        QStringLiteral("168 ENVIR PROT SPEC"), QStringLiteral("169 ENVIR SCI"), QStringLiteral("170 EXEC ASST"),
        QStringLiteral("171 EXEC OFC"), QStringLiteral("172 EXERCISE OFC"), QStringLiteral("173 FIRE CAPTAIN"),
        QStringLiteral("174 FIRE CHIEF"), QStringLiteral("175 FIRE DISPATCHER"), QStringLiteral("176 FIRE INSPECTOR"),
        QStringLiteral("177 FIRE LIEUTENANT"), QStringLiteral("178 FIRE MAJOR"), QStringLiteral("179 FIRE MARSHAL"),
        QStringLiteral("180 FIRE MEDIC"), QStringLiteral("181 FIRE PREVENTION OFC"),
        QStringLiteral("182 FIRE PROTECTION ENG"), QStringLiteral("183 FIRE SERGEANT"),
        QStringLiteral("184 FIREFIGHTER"), QStringLiteral("185 HAZ MAT MEMBER"), QStringLiteral("186 HAZ MAT OFC"),
        QStringLiteral("187 HAZ MAT SPECIALIST"), QStringLiteral("188 HAZ MAT TECHNICIAN"),
        QStringLiteral("189 HAZ MITIGATION OFC"), QStringLiteral("190 HEALTH PHYSICIST"), QStringLiteral("191 IMA"),
        QStringLiteral("192 INFORMATION MGR"), QStringLiteral("193 INSTRUCTOR"), QStringLiteral("194 INVESTIGATOR"),
        QStringLiteral("195 MANAGER"), QStringLiteral("196 MAYOR"), QStringLiteral("197 MECHANICAL ENG"),
        QStringLiteral("198 MEDICAL EXAMINER"), QStringLiteral("199 MED PROFESSIONAL"), QStringLiteral("200 NOER"),
        QStringLiteral("201 OPERATIONS OFC"), QStringLiteral("202 PARAMEDIC"), QStringLiteral("203 PHYSICIAN"),
        QStringLiteral("204 PLANS REVIEW OFC"), QStringLiteral("205 PLANNER"), QStringLiteral("206 POLICE CAPTAIN"),
        QStringLiteral("207 POLICE CHIEF"), QStringLiteral("208 POLICE DETECTIVE"),
        QStringLiteral("209 POLICE DISPATCHER"), QStringLiteral("210 POLICE INSPECTOR"),
        QStringLiteral("211 POLICE LIEUTENANT"), QStringLiteral("212 POLICE OFFICER"),
        QStringLiteral("213 POLICE SERGEANT"), QStringLiteral("214 POLITICAL APPOINTEE"),
        QStringLiteral("215 PRINCIPAL"), QStringLiteral("216 PROFESSOR"), QStringLiteral("217 PROGRAM MGR"),
        QStringLiteral("218 PROJECT MGR"), QStringLiteral("219 PROSECUTOR"), QStringLiteral("220 PUBLIC AFFAIRS OFC"),
        QStringLiteral("221 PUBLIC ASST OFC"), QStringLiteral("222 PUBLIC DEFENDER"),
        QStringLiteral("223 PUBLIC FIRE EDUCATOR"), QStringLiteral("224 PUBLIC HLTH OFC"),
        QStringLiteral("225 PUBLIC INFO OFC"), QStringLiteral("226 PUBLIC SFTY OFC"),
        QStringLiteral("227 PUB WORKS DISPATCH"), QStringLiteral("228 PUBLIC WORKS EMPLO"),
        QStringLiteral("229 RAD HLTH SPECIALIST"), QStringLiteral("230 RADIOLOGICAL OFC"),
        QStringLiteral("231 RADIOLOGICAL SPEC"), QStringLiteral("232 REGIONAL TRNG MGR"),
        QStringLiteral("233 REPRESENTATIVE"), QStringLiteral("234 RMIC OFFICER"), QStringLiteral("235 SAFETY OFFICER"),
        QStringLiteral("236 SANITARIAN"), QStringLiteral("237 SCIENTIST"), QStringLiteral("238 SENIOR FIREFIGHTER"),
        QStringLiteral("239 SHERIFF"), QStringLiteral("240 SHIFT COMMANDER"), QStringLiteral("241 SOLICITOR"),
        QStringLiteral("242 SPECIALIST"), QStringLiteral("243 STATE TRNG OFC"), QStringLiteral("244 STATE TROOPER"),
        QStringLiteral("245 STATE'S ATTY"), QStringLiteral("246 STUDENT"), QStringLiteral("247 SUPERINTENDENT"),
        QStringLiteral("248 SUPERVISOR"), QStringLiteral("249 TEACHER"), QStringLiteral("250 TECHNICIAN"),
        QStringLiteral("251 TRAINING OFC"), QStringLiteral("252 TRANSP COORDINATOR"),
        QStringLiteral("253 UTILITIES EMPLOYEE"), QStringLiteral("254 VOLUNTEER"), QStringLiteral("255 DISPATCHER"),
        QStringLiteral("256 VICE PRESIDENT"), QStringLiteral("257 DRILL MASTER"), QStringLiteral("362 COMPANY OFC"),
        QStringLiteral("384 FIRE POLICEMAN"), QStringLiteral("385 CHURCH OFFICIAL"), QStringLiteral("386 INSPECTOR"),
        QStringLiteral("387 FIRE OFFICIAL"), QStringLiteral("388 SURVEYOR"), QStringLiteral("389 DISASTER PREP OFC"),
        QStringLiteral("390 PRESIDENT"), QStringLiteral("391 TOXICOLOGIST"), QStringLiteral("392 EVALUATOR"),
        QStringLiteral("393 PAROLE/PROB OFC"), QStringLiteral("394 EMERG MED SPECIALIST"),
        QStringLiteral("395 SPECIAL AGENT"), QStringLiteral("396 LIAISON"), QStringLiteral("501 BOARD OF TRUSTEES"),
        QStringLiteral("502 COUNCIL PRESIDENT"), QStringLiteral("503 DEP STATE'S ATTY"),
        QStringLiteral("505 ACCT TECHNICIAN"), QStringLiteral("506 ASST PLANNING DIR"),
        QStringLiteral("507 ENVIR TECH"), QStringLiteral("508 OPERATIONS MGMT ENG"),
        QStringLiteral("510 MILITARY SUPPORT OFC"), QStringLiteral("511 ELECTRICAL INSPECTOR"),
        QStringLiteral("512 EP CHIEF AUDITOR"), QStringLiteral("513 EMERG COORDINATOR"),
        QStringLiteral("514 WATER SUPERINTENDENT"), QStringLiteral("515 EXTENSION SPECIALIST"),
        QStringLiteral("516 FINANCIAL OFC"), QStringLiteral("517 ELECTED OFFICIAL"), QStringLiteral("518 HYDROLOGIST"),
        QStringLiteral("519 HYGIENIST"), QStringLiteral("520 BUREAU CHIEF"), QStringLiteral("521 CHIEF"),
        QStringLiteral("522 COMM REL FIELD OFC"), QStringLiteral("523 RADIATION PHYSICIST"),
        QStringLiteral("524 GEOLOGIST"), QStringLiteral("525 (TITLE)"), QStringLiteral("526 REGIONAL SERV OFC"),
        QStringLiteral("527 OPERATIONS CHIEF"), QStringLiteral("528 FIRE WARDEN"),
        QStringLiteral("529 FIRE DATA SPECIALIST"), QStringLiteral("530 ADMIN CAPTAIN"),
        QStringLiteral("531 EMS CAPTAIN"), QStringLiteral("532 CHIEF EXECUTIVE OFC"),
        QStringLiteral("533 INSURANCE EXAMINER"), QStringLiteral("534 INTERPRETER"), QStringLiteral("535 ENVIR OFC"),
        QStringLiteral("536 CONTRACTING OFC"), QStringLiteral("537 PROGRAM OFC"), QStringLiteral("538 TEAM LEADER"),
        QStringLiteral("539 FOREST RANGER"), QStringLiteral("540 PLANNING CHIEF"),
        QStringLiteral("541 PUB SFTY DIRECTOR"), QStringLiteral("542 FINANCE MANAGER"),
        QStringLiteral("543 MEDICAL OFFICER"), QStringLiteral("544 RESEARCH ASST"),
        QStringLiteral("545 EMS LIEUTENANT"), QStringLiteral("546 EMS MAJOR"), QStringLiteral("547 FIRE PROT OFC"),
        QStringLiteral("548 ENG SPECIALIST"), QStringLiteral("549 DAM SFTY OFIC"), QStringLiteral("550 EMS ASST CHIEF"),
        QStringLiteral("551 F PREV SPECIALIST"), QStringLiteral("552 SPECIAL OPS CHIEF"),
        QStringLiteral("553 TEAM MEMBER"), QStringLiteral("554 PARK RANGER"), QStringLiteral("555 ASST TRAINING CHIEF"),
        QStringLiteral("556 MAJOR"), QStringLiteral("557 EQUAL RIGHTS OFC"), QStringLiteral("558 EMS CHIEF"),
        QStringLiteral("559 ASST DIST ATTY"), QStringLiteral("560 F & SFTY SPECIALIST"),
        QStringLiteral("561 MILITARY SUPPORT OFC"), QStringLiteral("562 COUNSELOR"),
        QStringLiteral("563 ASST PRINCIPAL"), QStringLiteral("564 QA OFFICER"), QStringLiteral("565 HEALTH OFFICER"),
        QStringLiteral("566 SECURITY OFC"), QStringLiteral("567 ASST FOREMAN"), QStringLiteral("568 FOREMAN"),
        QStringLiteral("569 CREW CHIEF"), QStringLiteral("570 ADJUNCT MEMBER"), QStringLiteral("571 METEOROLOGIST"),
        QStringLiteral("572 RADIATION PHYSICIST"), QStringLiteral("573 CHAPLIN"), QStringLiteral("574 FIRE STAFF ASST"),
        QStringLiteral("575 HLTH SFTY SPECIALIST"), QStringLiteral("576 SURGEON"),
        QStringLiteral("577 RESOURCE PROT OFC"), QStringLiteral("578 LAW ENFORCE.OFC"), QStringLiteral("579 DEVELOPER"),
        QStringLiteral("580 EDITOR"), QStringLiteral("581 DEPT. SUPERINTENDENT"), QStringLiteral("582 NEGOTIATOR"),
        QStringLiteral("583 RED CROSS REP"), QStringLiteral("584 NURSE"), QStringLiteral("585 ADMISSIONS SPEC."),
        QStringLiteral("586 ADMISSIONS ASSIST."), QStringLiteral("587 CODE ENFORCE OFC"),
        QStringLiteral("588 SOCIAL WORKER"), QStringLiteral("589 MAINTENANCE OFFICER"),
        QStringLiteral("590 ACCOUNTANT"), QStringLiteral("591 MARSHAL"), QStringLiteral("592 DEPUTY MARSHAL"),
        QStringLiteral("593 MORTUARY OFFICER"), QStringLiteral("594 QUARTERMASTER"), QStringLiteral("595 DRAFTSMAN"),
        QStringLiteral("597 MECHANIC"), QStringLiteral("598 BUYER"), QStringLiteral("599 RESCUE SPECIALIST"),
        QStringLiteral("600 TASK FORCE LEADER"), QStringLiteral("601 ADMINISTRATIVE OFC"),
        QStringLiteral("602 ASST TRAINING OFC"), QStringLiteral("603 DISTRICT ATTY INSPECTOR"),
        QStringLiteral("604 CHIEF INSPECTOR"), QStringLiteral("605 JUDGE"), QStringLiteral("606 EVIDENCE OFC"),
        QStringLiteral("607 VICE CHAIRMAN"), QStringLiteral("608 CUSTOMER SERVICE REP"), QStringLiteral("609 RETIRED"),
        QStringLiteral("610 ANIMAL CONTROL OFC"), QStringLiteral("611 FIELD OFFICER"),
        QStringLiteral("612 CORRECTIONS OFFICER"), QStringLiteral("614 ASST VICE-PRESIDENT"),
        QStringLiteral("615 ASSISTANCE OFFICER"), QStringLiteral("616 EMS SERGEANT"),
        QStringLiteral("617 EMS COORDINATOR"), QStringLiteral("000 No Response"),
    };
    // With "000 No Response" last, typing "0" completes to "080 FEDERAL EMPLOYEE", the first entry
    // beginning with 0. The no-answer entry is reached only once "00" is typed.
    return entries;
}

// clang-format on

}  // namespace

// Each call with the same id returns the same object, so references taken from it stay valid and
// compare equal across calls.
const QStringList &pickListEntries(PickListId list)
{
    // Every case returns directly, so no case falls through to another list, and control reaches
    // the lines after the switch only for a value no case names.
    switch (list) {
    case PickListId::Race:
        return raceEntries();
    case PickListId::State:
        return stateEntries();
    case PickListId::CurPos:
        return curPosEntries();
    case PickListId::Stat:
        return statEntries();
    case PickListId::TyOrg:
        return tyOrgEntries();
    case PickListId::Juris:
        return jurisEntries();
    }
    // Reached only for a value that names no enumerator, such as an integer cast to PickListId. It
    // gets an empty list instead of running off the end of a function that returns a reference.
    // The empty list is static so that the returned reference outlives the call.
    static const QStringList none;
    return none;
}
