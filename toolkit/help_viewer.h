#pragma once
// The help viewer: the page HelpContext of the open help file in HelpWindow,
// paged along its chain with N and B, left with Esc.
namespace toolkit {

// Pages followed from one F1: the first page and four more along its chain.
inline constexpr int MaxHelpChainPages = 5;

// Shows the help for HelpContext; afterwards HelpContext, the screen and the
// attribute are as before. A help number beyond the file sets ErrorCode 4.
// F1 while the help window is open already (at the help-file question) only
// gets the bad beep.
void ShowHelp();

}  // namespace toolkit
