// The commands of the register maintenance screen: register, edit, search,
// delete and duplicate posts, go to a post by its number, change the sort
// order; and the sort-order tools the key-rental pickers share.
//
// Each command works on the post view and leaves its redraw and reload flags
// set when it changed something; row 19 is the message row, the key legend
// sits below it. After every command the index position of the register's
// current key stands at the view's current post (or nowhere when there is
// none), so stepping goes on from what the screen shows.
#pragma once

#include <string>
#include <string_view>

#include "maintenance/post_view.h"

namespace keyrental::maintenance {

// The message row of the maintenance screen.
constexpr int kMessageRow = 19;

// F1 "REGISTRERA POST": new posts, one form after the other, until Esc.
void RegisterPosts(PostView& view);
// F2 "EDITERA POST": the current post in the edit form; F10 stores it.
void EditCurrentPost(PostView& view);
// F3 "SÖK POST": query by example on the view's work post.
void SearchPostCommand(PostView& view);
// Alt-N "SÖK NÄSTA": asks for a text on the message row (the last one
// offered again; Enter or Alt-N searches) and makes the next post in the
// current sort order that holds it in any field (any part of the field,
// case folded as text::FoldText) the current post. The walk starts after
// the current post (at the first post from the empty post) and goes round
// from the first post up to the current one. When no other post holds the
// text: "HITTAR EJ FLER !" if the current post does, else "FINNS EJ !!";
// the current post stays.
void FindNextPost(PostView& view);
// F4 "TA BORT POST": asks, then deletes the current post.
void DeleteCurrentPost(PostView& view);
// F9 "VÄLJ POSTNR": goes to a post by its number.
void GoToPostNumber(PostView& view);
// Alt-D: asks, then adds a copy of the current post.
void DuplicateCurrentPost(PostView& view);
// Makes post `number` current (0: the empty post) when it is live; shows
// "POSTNUMRET EJ LEGALT!!" otherwise. Returns whether it went there.
bool GoToPost(PostView& view, int32_t number);

// F8 "BYT SORTERINGSORDNING": steps through the sort orders; F10 applies.
void ChangeSortOrder(PostView& view);
// "1: 2 - 5": sort order k right-aligned in two, ": ", its fields by number.
std::string SortOrderNumbers(const registers::RegisterDescription& description, int k);
// "2.Namn-Ort": sort order k, ".", the names of its fields joined by "-".
std::string SortOrderNames(const registers::RegisterDescription& description, int k);

// The pick list: the text split at `separator` into lines (at most 80
// characters each), framed at (left, top) with the title; Up and Down move
// with wrap-around, Enter returns the line 1..n, Esc 0. More than ten lines
// scroll inside a ten-line window.
int PickList(int left, int top, int starting_line, std::string_view title, std::string_view text,
             char separator);
// The pick list "Ordning" of all sort orders by their field names; the
// chosen order becomes the register's and the view's (reload flag set).
void ChooseSortOrder(int16_t handle, int left, int top, PostView& view);
// The form " Sökning " with one input per part of the current sort order
// on the view's work post; F10 searches (SearchPost) and on success makes
// the post found the view's current post. With `zero_pad` a part typed as a
// whole number is padded with zeros to its field width (42 -> 000042).
void KeySearchForm(int left, int top, PostView& view, bool zero_pad);

// The register maintenance screen's fixed texts.
std::string OrganisationName();

}  // namespace keyrental::maintenance
