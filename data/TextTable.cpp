/*
 * Holds the interface texts as Russian and English pairs and looks up the Russian one by key. Rows
 * are matched to TextKey by position alone, so a new key needs its row at the same place: sOk is
 * 21 and picks the 22nd row. A row left out would shift those after it and leave the last one
 * empty, without a compile error.
 */
#include "TextTable.h"

#include "Version.h"

// "COM" is Latin everywhere but in sNoPorts, whose "СОМ" is Cyrillic.
const std::array<TextEntry, TextKeyCount> TextTable{{
    {"Конфигуратор Korvane_Q35 для TraceMode 5 (v." KORVANE_VERSION ")",
     "Configurator Korvane_Q35 for TraceMode 5 (v." KORVANE_VERSION ")"},
    {"Добавить...", "Add..."},
    {"Правка...", "Edit..."},
    {"Удалить...", "Delete..."},
    {"Очистить список", "Clear List"},
    {"Прочитать список из файла", "Read List from file"},
    {"Сохранить список в файл", "Save List to file"},
    {"Файл конфигурации: %1", "Configuration file: %1"}, // %1: its full path
    {"Добавить COM-порт", "Add COM-port"},
    {"Редактировать COM-порт", "Edit COM-port"},
    {"Параметры COM-портов", "COM-ports parameters"},
    {"Объявлено COM-портов:", "Declared COM-ports:"},
    {"Номер COM-порта", "COM port number"},
    {"Скорость порта", "Baud Rate"},
    {"Битов данных", "DataBits"},
    {"Четность", "Parity"},
    {"Стоп-битов", "StopBits"},
    {"Управление потоком", "Flow control"},
    {"Тайм-аут, мс", "Time-Out, ms"},
    {"Адрес TraceMode", "TraceMode address"},
    {"Вести журнал событий", "Create EventLog"},
    {"OK", "OK"},
    {"Отмена", "Cancel"},
    {"Файл сохранен", "File saved"},
    {"Файл прочитан", "File opened"},
    {"Список очищен", "List cleared"},
    {"Нет \u0421\u041e\u041c-портов!", "No COM-ports!"},
    {"Повторяющиеся COM-порты!", "Double COM-ports!"},
    {"Неверный путь к LogFile!", "Wrong LogFile path!"},
    {"Объявленные COM-порты", "Declared COM-ports"},
    {"Папка журнала событий", "EventLog folder"},
    {"Логотип SCADA-системы", "SCADA system logo"},
    {"Логотип Korvane Q35 Config", "Korvane Q35 Config logo"},
    {"Обмен данными с устройством", "Data exchange with a device"},
}};

// The view points into a string literal, so it stays valid for the whole run.
std::string_view Text(TextKey key)
{
    // TextKeyCount is itself a TextKey value, 34, one past the last row; it and any cast number
    // out of range give an empty view.
    if (key < 0 || key >= TextKeyCount)
        return {};
    // Placeholders come back unfilled: the caller of sNotice has to replace %1.
    return TextTable[key].russian;
}
