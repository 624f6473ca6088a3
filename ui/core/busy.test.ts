import { beforeEach, expect, it, vi } from 'vitest'
import { runBusy, useBusy } from './busy'

const saving = { en: 'Saving…', he: 'שומר…' }

beforeEach(() => useBusy.setState({ busy: null }))

it('runs one task at a time and passes its result back', async () => {
  let finish!: (value: string) => void
  const first = runBusy(saving, () => new Promise<string>((resolve) => (finish = resolve)))
  expect(useBusy.getState().busy).toEqual(saving)
  const second = vi.fn(async () => 'never')
  await expect(runBusy({ en: 'Exporting…', he: 'מייצא…' }, second)).resolves.toBeUndefined()
  expect(second).not.toHaveBeenCalled()
  expect(useBusy.getState().busy).toEqual(saving)
  finish('done')
  await expect(first).resolves.toBe('done')
  expect(useBusy.getState().busy).toBeNull()
})

it('clears the indicator when the task fails, and the failure reaches the caller', async () => {
  await expect(runBusy(saving, async () => { throw new Error('disk full') })).rejects.toThrow('disk full')
  expect(useBusy.getState().busy).toBeNull()
  await expect(runBusy(saving, () => { throw new Error('sync') })).rejects.toThrow('sync')
  expect(useBusy.getState().busy).toBeNull()
})
