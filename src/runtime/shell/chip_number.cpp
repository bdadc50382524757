#include "runtime/shell/chip_number.h"

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/text_utilities.h"

int32_t ConvertChipNumber(int32_t chip) {
    // Wraps as the event language's arithmetic does: a chip near the top of the range is a
    // game's value, not a fault.
    if (chip >= 8) return int32_t(uint32_t(chip) + 24u);
    if (chip >= 0) return chip;
    if (chip >= -34 && chip <= -11) return -3 - chip;
    ErrorBox(true, GetMessageText(u"チップ番号変換に失敗しました、開発者に連絡してください"),
             FormatMessageText(GetMessageText(u"変換しようとしたチップ番号 [%d]"), int(chip)), AppendErrorLocation());
    return 0;
}
