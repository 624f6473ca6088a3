// The cloud's places in the shell, and the session check at start.
import { platform } from '../core/platform'
import { fillShellSlots } from '../core/shellSlots'
import { AccountMenu } from './AccountMenu'
import { CloudDialogs } from './CloudDialogs'
import { CloudPanel } from './CloudPanel'
import { CloudSignaturesPanel, CloudSignMenu } from './CloudSigning'
import { useSession } from './sessionStore'
import { watchPreviews } from './assistant/app'
import { AssistantPanel } from './assistant/AssistantPanel'
import { renderFillPreviews } from './assistant/FillPreviews'
import { DocumentButtons } from './DocumentButtons'

export function installCloud(): void {
  fillShellSlots({
    homeAside: CloudPanel,
    toolbarEnd: AccountMenu,
    dialogs: platform.cloud ? CloudDialogs : undefined,
    toolbarDocument: DocumentButtons,
    signMenu: CloudSignMenu,
    signaturesPanel: CloudSignaturesPanel,
    assistantPanel: AssistantPanel,
    pageUnderlay: renderFillPreviews,
  })
  watchPreviews()
  void useSession.getState().restore()
}
