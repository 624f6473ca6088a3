// The cloud's places in the shell, and the session check at start.
import { platform } from '../core/platform'
import { fillShellSlots } from '../core/shellSlots'
import { AccountMenu } from './AccountMenu'
import { CloudDialogs } from './CloudDialogs'
import { CloudPanel } from './CloudPanel'
import { CloudSignaturesPanel, CloudSignMenu, UploadButton } from './CloudSigning'
import { useSession } from './sessionStore'

export function installCloud(): void {
  fillShellSlots({
    homeAside: CloudPanel,
    toolbarEnd: AccountMenu,
    dialogs: platform.cloud ? CloudDialogs : undefined,
    toolbarDocument: UploadButton,
    signMenu: CloudSignMenu,
    signaturesPanel: CloudSignaturesPanel,
  })
  void useSession.getState().restore()
}
