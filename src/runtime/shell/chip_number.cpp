#include "runtime/shell/chip_number.h"

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/text_utilities.h"

int32_t ConvertChipNumber(int32_t chip) {
    if (chip >= 8) return chip + 24;
    if (chip >= 0) return chip;
    if (chip >= -34 && chip <= -11) return -3 - chip;
    ErrorBox(true, GetMessageText(u"チップ番号変換に失敗しました、開発者に連絡してください"),
             FormatMessageText(GetMessageText(u"変換しようとしたチップ番号 [%d]"), int(chip)), AppendErrorLocation());
    return 0;
}
