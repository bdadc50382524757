/*
 * Defines the one global DownloadLink, which starts with the header's default progress values and
 * a null abort.
 */
#include "runtime/shell/download_link.h"

Game_DownloadLink DownloadLink;
