import { act } from 'react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, expect, test, vi } from 'vitest'
import { page } from 'vitest/browser'
import { useLang } from '../core/lang'
import { continueAfterSignIn, useSignInDialog } from './dialogs'
import type { Account } from './session'
import { useSession } from './sessionStore'
import { SignInDialog } from './SignInDialog'
import '../core/theme.css'

let root: Root
let host: HTMLDivElement

const me = (tenantId: string): Account => ({
  user: { name: 'Dana Levi', email: 'dana@x.test' },
  tenants: [{ id: 't1', name: 'Alpha' }],
  tenant_id: tenantId,
})

beforeEach(async () => {
  useLang.getState().setLang('en')
  useSession.setState({ phase: 'signed-out', me: null, offline: false })
  useSignInDialog.setState({ open: false, then: null })
  host = document.createElement('div')
  document.body.append(host)
  root = createRoot(host)
  await act(async () => root.render(<SignInDialog />))
})
afterEach(async () => {
  await act(async () => root.unmount())
  host.remove()
})

test('for sending: the reason, then the form; an organisation chooser once signed in; closes and sends again', async () => {
  const send = vi.fn()
  continueAfterSignIn('send', send)
  await act(async () => useSignInDialog.getState().show('send'))
  const dialog = page.getByRole('dialog', { name: 'Sign in to Nibora' })
  await expect.element(dialog).toBeVisible()
  await expect.element(dialog.getByText(/^To send the document for others to sign, sign in to Nibora\./)).toBeVisible()
  await expect.element(dialog.getByLabelText('Email')).toBeVisible()

  await act(async () => useSession.setState({ phase: 'signed-in', me: me('') }))
  const chooser = page.getByRole('dialog', { name: 'Choose an organization' })
  await expect.element(chooser.getByRole('button', { name: /Alpha/ })).toBeVisible()
  expect(document.body.textContent).not.toContain('To send the document')

  await act(async () => useSession.setState({ me: me('t1') }))
  await vi.waitFor(() => expect(useSignInDialog.getState()).toMatchObject({ open: false, then: null }))
  expect(document.querySelector('[role=dialog]')).toBeNull()
  expect(send).toHaveBeenCalledTimes(1)
})

test('closing by hand forgets what was to follow', async () => {
  await act(async () => useSignInDialog.getState().show('send'))
  await act(async () => {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
  })
  expect(useSignInDialog.getState()).toMatchObject({ open: false, then: null })
})
