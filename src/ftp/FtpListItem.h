#pragma once

#include "remote/RemoteListItem.h"

// The FTP listing parser and client speak of the items they read under the name they always had.
using FtpListItem = RemoteListItem;
