#pragma once

#include <array>
#include <string_view>

// Keys of the run-time captions and messages.
enum TextKey
{
    sTitle,
    sAdd,
    sEdit,
    sDelete,
    sClearList,
    sReadList,
    sSaveList,
    sNotice,
    sAddPortCaption,
    sEditPortCaption,
    sPortsTab,
    sDeclaredPorts,
    sPortNumber,
    sBaudRate,
    sDataBits,
    sParity,
    sStopBits,
    sFlowControl,
    sTimeout,
    sTraceModeAddr,
    sEventLog,
    sOk,
    sCancel,
    sFileSaved,
    sFileRead,
    sListCleared,
    sNoPorts,
    sDuplicatePorts,
    sBadLogPath,
    // Names that screen readers speak for controls whose look says it without words.
    sPortListName,
    sLogPathName,
    sScadaLogoName,
    sMakerLogoName,
    sAnimationName,
    TextKeyCount
};

struct TextEntry
{
    std::string_view russian; // shown
    std::string_view english; // carried as the translation
};

// UTF-8 texts, indexed by TextKey.
extern const std::array<TextEntry, TextKeyCount> TextTable;

// The Russian text of key; the program always shows that column.
std::string_view Text(TextKey key);
